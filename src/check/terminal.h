#pragma once
// Standard output for the report: whether it is a terminal (for colour), set
// up so that the bytes written are the bytes that arrive.

namespace check {

// Returns true for a terminal that shows UTF-8 and colour sequences.
bool prepareStandardOutput();

}  // namespace check

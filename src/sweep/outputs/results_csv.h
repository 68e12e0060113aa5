#pragma once
// DIR/results.csv: one row per case, in case order (RFC 4180, CR LF; ASCII
// but for a table's labels, which keep the UTF-8 they were given).

#include <string>
#include <vector>

namespace sweep {

// One row of RFC 4180 fields, ended by CR LF: a field is quoted, its quotes
// doubled, only where it holds a comma, a quote or a line end.
void appendCsvRow(std::string& out, const std::vector<std::string>& fields);

// Writes `bytes` to a file beside `path`, makes it durable, then renames it
// over `path`: the file is either the old one or the whole new one. Throws
// std::runtime_error naming the file and the reason.
void replaceFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace sweep

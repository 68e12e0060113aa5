#pragma once
// Telling the user, on standard error: "tssim-sweep: what". The text may
// hold what a study file or a database said, so its control characters are
// shown escaped (\x1b), never sent to the terminal as they are.

#include <string>

namespace sweep {

void tell(const std::string& what);
// Each line of `what` as a message of its own.
void tellLines(const std::string& what);

}  // namespace sweep

#pragma once
// Running another program and reading what it prints.

#include <optional>
#include <string>
#include <vector>

namespace tssim::port {

// Runs words[0], found on the PATH, with the other words as its arguments
// (no shell between, so nothing in them is taken as the shell's), waits for
// it and gives its standard output; nothing when it could not be started or
// did not end with status 0.
std::optional<std::string> outputOf(const std::vector<std::string>& words);

// This process's id, as the system's tools show it.
long processId();

}  // namespace tssim::port

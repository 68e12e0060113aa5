#pragma once
// Running independent jobs side by side.

#include <functional>
#include <vector>

namespace check {

// Runs each job once, on at most `jobs` threads (this one among them).
void runInParallel(std::vector<std::function<void()>>& work, int jobs);

}  // namespace check

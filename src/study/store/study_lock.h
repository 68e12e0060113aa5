#pragma once
// A study directory held against the other tssim-sweeps (and Python) that
// use it: any number read it at once (best, compare, open_study), one
// writes it (run, export, merge: its database or its outputs), and each
// waits for the others as it must. The lock lives in DIR/sweep.lock and
// ends with the process.

#include <functional>
#include <memory>
#include <string>

#include "port/directory_lock.h"

namespace sweep {

using StudyLock = std::unique_ptr<tssim::port::DirectoryLock>;

// Holds `dir` (which exists) shared or exclusive; `whileWaiting` is called
// once when it must wait for another. Throws StoreError when it cannot (a
// stop while it waits among the reasons).
StudyLock holdStudy(const std::string& dir, tssim::port::DirectoryLock::Kind kind,
                    const std::function<void()>& whileWaiting);

}  // namespace sweep

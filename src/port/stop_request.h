#pragma once
// A program's way to be asked to stop: Ctrl-C, a termination request, a
// closed terminal, console window or pipe. Each sets a flag that the
// program looks at, so that it ends what it is doing cleanly (what is
// finished is kept) rather than where it stands.

#include <atomic>

namespace tssim::port {

// From now on every such request sets `flag` (which must outlive the
// process's use of it). On Windows a closed console window gives the
// program some seconds to end before the system ends it.
void setFlagOnStopRequest(std::atomic<bool>& flag);

}  // namespace tssim::port

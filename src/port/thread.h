#pragma once
// What the programs need of the operating system's threads. One
// implementation per platform.

namespace tssim::port {

// Lowers the calling thread's priority below that of the others (on Linux
// a nice value of 10 for this thread alone): it then runs on the cores the
// others leave, and waits while they need them all.
void lowerThisThreadsPriority();

}  // namespace tssim::port

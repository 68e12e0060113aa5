#include <windows.h>

#include "port/thread.h"

namespace tssim::port {

void lowerThisThreadsPriority() {
  // Only a preference: where it cannot be changed the thread runs as it is.
  (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace tssim::port

#include <sys/resource.h>
#include <unistd.h>

#include "port/thread.h"

namespace tssim::port {

void lowerThisThreadsPriority() {
#if defined(__linux__)
  // On Linux the nice value belongs to each thread, named by its id. Only
  // a preference: where it cannot be changed the thread runs as it is.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
}

}  // namespace tssim::port

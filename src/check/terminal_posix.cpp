#include <unistd.h>

#include "check/terminal.h"

namespace check {

bool prepareStandardOutput() {
  return isatty(STDOUT_FILENO) == 1;
}

}  // namespace check

#include "check/terminal.h"
#include "port/file.h"

namespace check {

bool prepareStandardOutput() {
  return tssim::port::isTerminal(tssim::port::Stream::kStandardOutput);
}

}  // namespace check

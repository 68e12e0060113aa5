#include <signal.h>

#include "port/stop_request.h"

namespace tssim::port {
namespace {

std::atomic<bool>* stopFlag = nullptr;

void setStopFlag(int) {
  if (stopFlag != nullptr) stopFlag->store(true);
}

}  // namespace

void setFlagOnStopRequest(std::atomic<bool>& flag) {
  stopFlag = &flag;
  struct sigaction action {};
  action.sa_handler = setStopFlag;
  sigemptyset(&action.sa_mask);
  // A closed terminal (SIGHUP) and a closed pipe (SIGPIPE, `2>&1 | head`)
  // end a run as Ctrl-C does.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
}

}  // namespace tssim::port

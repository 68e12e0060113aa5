#include <windows.h>

#include "port/stop_request.h"

namespace tssim::port {
namespace {

std::atomic<bool>* stopFlag = nullptr;

BOOL WINAPI setStopFlag(DWORD event) {
  if (stopFlag == nullptr) return FALSE;
  stopFlag->store(true);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The process ends when this handler returns: it waits here while the
    // program finishes (its exit ends the process, this thread with it),
    // within the five seconds the system gives.
    Sleep(4500);
  }
  return TRUE;
}

}  // namespace

void setFlagOnStopRequest(std::atomic<bool>& flag) {
  stopFlag = &flag;
  SetConsoleCtrlHandler(setStopFlag, TRUE);
}

}  // namespace tssim::port

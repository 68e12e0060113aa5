// Standard output on POSIX: a file descriptor, and a terminal when isatty
// says so.

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "port/console.h"
#include "port/file.h"

namespace tssim::port {
namespace {

// Writes straight to the descriptor, unbuffered, retrying after
// interruptions and short writes; after an error it keeps the reason and
// writes no more.
class FdSink : public OutputSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override {
    while (failure_.empty() && !bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure_ = std::strerror(n < 0 ? errno : EIO);
        return;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  std::string failure() const override { return failure_; }

 private:
  int fd_;
  std::string failure_;
};

}  // namespace

ConsoleOutput openConsoleOutput() {
  // A closed pipe on standard output must not kill the run: the result
  // files still get written.
  std::signal(SIGPIPE, SIG_IGN);
  return {isTerminal(Stream::kStandardOutput), std::make_unique<FdSink>(STDOUT_FILENO)};
}

bool terminalSize(int& rows, int& columns) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  rows = ws.ws_row;
  columns = ws.ws_col;
  return true;
}

bool prepareTextOutput() {
  return isTerminal(Stream::kStandardOutput);
}

}  // namespace tssim::port

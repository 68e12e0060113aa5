// tssim: a stratified water storage tank over one turnover of its volume.
// Reads ts.dat in the current directory; takes no arguments.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "app/run_sequence.h"
#include "device/console.h"
#include "device/terminal_view.h"

int main() {
  // A closed pipe on standard output must not kill the run: console errors
  // are ignored, and the result files still get written.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    device::TextScreen text;
    auto graphics = std::make_unique<device::GraphicsDevice>();
    std::unique_ptr<device::ConsoleSink> sink;
    std::unique_ptr<device::TerminalView> view;
    if (terminal) {
      sink = std::make_unique<device::Utf8TerminalSink>(STDOUT_FILENO);
      view = std::make_unique<device::TerminalView>(STDOUT_FILENO, *graphics, text);
      graphics->setPresenter(view.get());
    } else {
      sink = std::make_unique<device::FdSink>(STDOUT_FILENO);
    }
    device::Console console(text, *sink);
    auto run = std::make_unique<app::Run>();
    return app::runSequence(*run, console, *graphics);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tssim: %s\n", e.what());
    return 255;
  }
}

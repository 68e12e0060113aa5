// tssim: a stratified water storage tank over one turnover of its volume.
// Reads ts.dat in the current directory; takes no arguments.

#include <cstdio>
#include <exception>
#include <memory>

#include "app/run_sequence.h"
#include "device/console.h"
#include "device/terminal_view.h"

int main() {
  try {
    device::StandardOutput out = device::openStandardOutput();
    device::TextScreen text;
    auto graphics = std::make_unique<device::GraphicsDevice>();
    // A file or a pipe gets the report's own bytes; a terminal gets it in
    // UTF-8, with the plot drawn live beside it.
    std::unique_ptr<device::ConsoleSink> terminalSink;
    std::unique_ptr<device::TerminalView> view;
    device::ConsoleSink* sink = out.sink.get();
    if (out.terminal) {
      terminalSink = std::make_unique<device::Utf8TerminalSink>(*out.sink);
      view = std::make_unique<device::TerminalView>(*out.sink, *graphics, text);
      graphics->setPresenter(view.get());
      sink = terminalSink.get();
    }
    device::Console console(text, *sink);
    return app::runSequence(console, *graphics);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tssim: %s\n", e.what());
    return 255;
  }
}

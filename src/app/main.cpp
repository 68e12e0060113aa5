// tssim: a stratified water storage tank over one turnover of its volume.
// Reads ts.dat in the current directory; takes no arguments but --help and
// --version, which print and end without reading or writing anything.

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/run_sequence.h"
#include "device/console.h"
#include "device/terminal_view.h"
#include "tssim/version.h"

namespace {

constexpr const char* kUsage =
    "usage: tssim\n"
    "  Runs the case in ts.dat in the current directory over one turnover of the tank,\n"
    "  shows the report and the temperature profiles, and writes ts.out, ondo.out and\n"
    "  ts.png there. It takes no arguments.\n"
    "  --help     this text\n"
    "  --version  the version\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 255;
    }
    if (arg == "--version") {
      std::printf("tssim %s\n", tssim::kVersion);
      return std::fflush(stdout) == 0 ? 0 : 255;
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::fprintf(stderr, "tssim: takes no arguments: '%s' is ignored\n", argv[i]);
  }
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
    const int status = app::runSequence(console, *graphics);
    // The report that did not arrive is a failure like a result file that
    // could not be written; the run itself went on to its files.
    if (const std::string failure = out.sink->failure(); !failure.empty()) {
      std::fprintf(stderr, "tssim: standard output: %s\n", failure.c_str());
      return status == 0 ? 255 : status;
    }
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tssim: %s\n", e.what());
    return 255;
  }
}

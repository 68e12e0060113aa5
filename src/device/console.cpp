#include "device/console.h"

#include "port/console.h"

namespace device {

void Utf8TerminalSink::write(std::string_view bytes) {
  std::string out;
  static constexpr std::string_view kClear = "\033[2J";
  // Escape sequences are plain ASCII, which converts to itself, so the whole
  // stream can go through the converter; only the clearing gets a home added.
  size_t start = 0;
  for (size_t at = bytes.find(kClear); at != std::string_view::npos;
       at = bytes.find(kClear, start)) {
    out += converter_.convert(bytes.substr(start, at + kClear.size() - start));
    out += "\033[H";
    start = at + kClear.size();
  }
  out += converter_.convert(bytes.substr(start));
  out_.write(out);
}

void Console::write(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + 4);
  for (char c : text) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  screen_.feed(bytes);
  sink_.write(bytes);
}

namespace {

// The platform's standard output as the console's sink.
class PortSink : public ConsoleSink {
 public:
  explicit PortSink(std::unique_ptr<tssim::port::OutputSink> out) : out_(std::move(out)) {}
  void write(std::string_view bytes) override { out_->write(bytes); }
  std::string failure() const override { return out_->failure(); }

 private:
  std::unique_ptr<tssim::port::OutputSink> out_;
};

}  // namespace

StandardOutput openStandardOutput() {
  tssim::port::ConsoleOutput out = tssim::port::openConsoleOutput();
  return {out.terminal, std::make_unique<PortSink>(std::move(out.sink))};
}

bool terminalSize(int& rows, int& columns) {
  return tssim::port::terminalSize(rows, columns);
}

}  // namespace device

#pragma once
// The console: takes the report as one byte stream (code page 932 text, the
// clearing and positioning sequences, "\n" as the line end), turns every "\n"
// into CR LF, keeps the text screen up to date and passes the bytes on to the
// output sink at once, in call order.

#include <memory>
#include <string>
#include <string_view>

#include "device/encoding.h"
#include "device/text_screen.h"

namespace device {

// Where the console's bytes end up.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  virtual void write(std::string_view bytes) = 0;
  // Why a write failed, once one has (empty while none has): the sink then
  // drops what follows, so that the run goes on to its files.
  virtual std::string failure() const { return {}; }
};

// For a terminal: converts the code page 932 text to UTF-8 and leaves the
// escape sequences as they are, for `out`, which takes UTF-8. After a
// clearing it also homes the cursor, which the old console did as part of
// the clearing and a modern terminal does not.
class Utf8TerminalSink : public ConsoleSink {
 public:
  explicit Utf8TerminalSink(ConsoleSink& out) : out_(out) {}
  void write(std::string_view bytes) override;

 private:
  ConsoleSink& out_;
  Cp932ToUtf8 converter_;
};

// Collects everything, for tests.
class MemorySink : public ConsoleSink {
 public:
  void write(std::string_view bytes) override { bytes_.append(bytes); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class Console {
 public:
  Console(TextScreen& screen, ConsoleSink& sink) : screen_(screen), sink_(sink) {}

  // `text` uses "\n" for the line end.
  void write(std::string_view text);

  const TextScreen& screen() const { return screen_; }

 private:
  TextScreen& screen_;
  ConsoleSink& sink_;
};

// Standard output as this platform gives it (port/console.h).
struct StandardOutput {
  // True for a terminal that takes the cursor sequences: the report goes
  // there in UTF-8 and the plot is drawn live beside it.
  bool terminal = false;
  // The bytes as they are for a file or a pipe (no line end is changed), or
  // UTF-8 text for a terminal. Errors are ignored: the report does not fail,
  // and a closed pipe does not stop the run.
  std::unique_ptr<ConsoleSink> sink;
};
StandardOutput openStandardOutput();

// The size of the terminal on standard output, when it has one.
bool terminalSize(int& rows, int& columns);

}  // namespace device

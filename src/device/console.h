#pragma once
// The console: takes the report as one byte stream (code page 932 text, the
// clearing and positioning sequences, "\n" as the line end), turns every "\n"
// into CR LF, keeps the text screen up to date and passes the bytes on to the
// output sink at once, in call order.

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
};

// Writes straight to a file descriptor, unbuffered. Errors are ignored: the
// report does not fail.
class FdSink : public ConsoleSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;

 private:
  int fd_;
};

// For a terminal: converts the code page 932 text to UTF-8 and leaves the
// escape sequences as they are. After a clearing it also homes the cursor,
// which the old console did as part of the clearing and a modern terminal
// does not.
class Utf8TerminalSink : public ConsoleSink {
 public:
  explicit Utf8TerminalSink(int fd) : out_(fd) {}
  void write(std::string_view bytes) override;

 private:
  FdSink out_;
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

// Writes all of `bytes` to `fd`, retrying after interruptions and short
// writes; gives up silently on an error.
void writeAll(int fd, std::string_view bytes);

}  // namespace device

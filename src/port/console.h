#pragma once
// Standard output as the platform gives it: a file or a pipe takes the
// program's bytes as they are; a terminal or a console takes UTF-8 text
// and cursor sequences (Windows' console through WriteConsoleW, in
// Unicode).

#include <memory>
#include <string>
#include <string_view>

namespace tssim::port {

// Writes straight through, unbuffered; after a failure it keeps the reason
// and drops what follows (the program goes on to its files).
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void write(std::string_view bytes) = 0;
  // Why a write failed, once one has; empty while none has.
  virtual std::string failure() const = 0;
};

struct ConsoleOutput {
  // A terminal that takes the cursor sequences (and UTF-8).
  bool terminal = false;
  std::unique_ptr<OutputSink> sink;
};

// Standard output for tssim's report. A closed pipe does not end the
// process.
ConsoleOutput openConsoleOutput();

// The size of the terminal on standard output, when it has one.
bool terminalSize(int& rows, int& columns);

// Standard output made ready for UTF-8 text (binary, on Windows, so that
// "\n" stays one byte): whether it is a terminal that shows colour
// sequences.
bool prepareTextOutput();

}  // namespace tssim::port

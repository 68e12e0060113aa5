// Standard output on Windows. Redirected to a file or a pipe, it gets the
// report's own bytes in binary mode (no CR is doubled). A console gets the
// report in Unicode through WriteConsoleW, with virtual-terminal processing
// for the cursor sequences; an old console that cannot take them gets the
// lines alone, one after another.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "port/console.h"

namespace tssim::port {
namespace {

class FileSink : public OutputSink {
 public:
  explicit FileSink(HANDLE handle) : handle_(handle) {}
  void write(std::string_view bytes) override {
    while (!failed_ && !bytes.empty()) {
      DWORD written = 0;
      const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr) || written == 0) {
        failed_ = true;
        return;
      }
      bytes.remove_prefix(written);
    }
  }
  std::string failure() const override { return failed_ ? "cannot be written" : ""; }

 private:
  HANDLE handle_;
  bool failed_ = false;
};

// Takes UTF-8 and writes it to the console as UTF-16.
class ConsoleWSink : public OutputSink {
 public:
  ConsoleWSink(HANDLE handle, bool sequences) : handle_(handle), sequences_(sequences) {}
  void write(std::string_view bytes) override {
    const std::string text = sequences_ ? std::string(bytes) : withoutSequences(bytes);
    if (text.empty()) return;
    const int n = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), n, nullptr, 0);
    if (wide <= 0) return;
    std::wstring w(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), n, w.data(), wide);
    DWORD written = 0;
    WriteConsoleW(handle_, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
  }
  std::string failure() const override { return {}; }

 private:
  // The text without its escape sequences (ESC, then up to a final letter):
  // what an old console shows readably.
  std::string withoutSequences(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
      if (inSequence_) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '7' || c == '8') {
          inSequence_ = false;
        }
        continue;
      }
      if (c == '\033') {
        inSequence_ = true;
        continue;
      }
      out.push_back(c);
    }
    return out;
  }

  HANDLE handle_;
  bool sequences_;
  bool inSequence_ = false;
};

}  // namespace

ConsoleOutput openConsoleOutput() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    const bool sequences =
        SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT);
    // Without the sequences, no live plot: it needs the cursor moves.
    return {sequences, std::make_unique<ConsoleWSink>(handle, sequences)};
  }
  _setmode(_fileno(stdout), _O_BINARY);
  return {false, std::make_unique<FileSink>(handle)};
}

bool terminalSize(int& rows, int& columns) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return false;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  columns = info.srWindow.Right - info.srWindow.Left + 1;
  return rows > 0 && columns > 0;
}

bool prepareTextOutput() {
  // Binary mode, so that a "\n" stays one byte, as on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
  // A console: UTF-8 text, and the colour sequences when it takes them.
  SetConsoleOutputCP(CP_UTF8);
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace tssim::port

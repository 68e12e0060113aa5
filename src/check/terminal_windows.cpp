#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "check/terminal.h"

namespace check {

bool prepareStandardOutput() {
  // Binary mode, so that a "\n" stays one byte, as on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
  // A console: UTF-8 text, and the colour sequences when it takes them.
  SetConsoleOutputCP(CP_UTF8);
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace check

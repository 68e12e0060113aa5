// The code page 932 primitives from Windows itself.

#include <windows.h>

#include <stdexcept>

#include "port/code_page.h"

namespace tssim::port {

// Goes through UTF-16 both ways, since Windows converts only between a code page and wide text.
// Encoding asks for the length first, then fills a string of that size, at each of its two steps.
std::string utf8ToCp932(std::string_view utf8) {
  // The API fails on a length of zero, which would be reported as bad UTF-8.
  if (utf8.empty()) return {};
  const int n = static_cast<int>(utf8.size());
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, nullptr, 0);
  if (wide <= 0) throw std::runtime_error("text is not UTF-8");
  std::wstring w(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, w.data(), wide);
  BOOL lossy = FALSE;
  const int bytes =
      WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, w.data(), wide, nullptr, 0, nullptr, &lossy);
  // Best-fit lookalikes are turned off, so a character without an exact form sets `lossy`.
  if (bytes <= 0 || lossy) throw std::runtime_error("text has no code page 932 form");
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, w.data(), wide, out.data(), bytes, nullptr,
                      nullptr);
  return out;
}

char32_t cp932ToCodePoint(std::string_view bytes) {
  wchar_t w[2] = {};
  const int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(),
                                    static_cast<int>(bytes.size()), w, 2);
  // Two units mean more than one character was given.
  return n == 1 ? static_cast<char32_t>(w[0]) : 0;
}

}  // namespace tssim::port

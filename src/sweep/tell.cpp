#include "sweep/tell.h"

#include <cstdio>

namespace sweep {

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char buffer[5];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

void tell(const std::string& what) {
  std::fprintf(stderr, "tssim-sweep: %s\n", escapeControls(what).c_str());
}

void tellLines(const std::string& what) {
  size_t at = 0;
  for (;;) {
    const size_t end = what.find('\n', at);
    tell(what.substr(at, end - at));
    if (end == std::string::npos) return;
    at = end + 1;
  }
}

}  // namespace sweep

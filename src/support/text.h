#pragma once
// Text from a file or a user, as a message shows it: control characters
// (and DEL) as \xNN, so that nothing in it can move a terminal's cursor or
// change its colours.

#include <cstdio>
#include <string>
#include <string_view>

namespace tssim::support {

inline std::string escapeControls(std::string_view text) {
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

}  // namespace tssim::support

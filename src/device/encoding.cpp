#include "device/encoding.h"

namespace device {

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Cp932ToUtf8::convert(std::string_view cp932) {
  pending_.append(cp932);
  std::string out;
  size_t at = 0;
  while (at < pending_.size()) {
    const auto b = static_cast<unsigned char>(pending_[at]);
    if (b < 0x80) {  // ASCII, the escape sequences among it, is itself
      out.push_back(static_cast<char>(b));
      ++at;
      continue;
    }
    const size_t length = isCp932LeadByte(b) ? 2 : 1;
    if (at + length > pending_.size()) break;  // the trail byte comes later
    const char32_t cp = cp932ToCodePoint(std::string_view(pending_).substr(at, length));
    if (cp == 0) {
      out.push_back('?');
      ++at;
      continue;
    }
    appendUtf8(out, cp);
    at += length;
  }
  pending_.erase(0, at);
  return out;
}

}  // namespace device

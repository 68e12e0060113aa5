#pragma once
// Conversions between the report's code page 932 bytes and UTF-8, through the
// C library's iconv.

#include <iconv.h>

#include <string>
#include <string_view>

namespace device {

// Encodes a UTF-8 text as code page 932. Throws std::runtime_error when a
// character has no code page 932 form (a programming error in a fixed text).
std::string utf8ToCp932(std::string_view utf8);

// Decodes one code page 932 character (one or two bytes) to a code point;
// returns 0 when the bytes are not a valid character.
char32_t cp932ToCodePoint(std::string_view bytes);

// A stream converter from code page 932 to UTF-8 that keeps a lead byte split
// from its trail byte across calls.
class Cp932ToUtf8 {
 public:
  Cp932ToUtf8();
  ~Cp932ToUtf8();
  Cp932ToUtf8(const Cp932ToUtf8&) = delete;
  Cp932ToUtf8& operator=(const Cp932ToUtf8&) = delete;

  std::string convert(std::string_view cp932);

 private:
  iconv_t cd_;
  std::string pending_;
};

// True for a byte that starts a two-byte code page 932 character.
constexpr bool isCp932LeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace device

#pragma once
// Conversions between the report's code page 932 bytes and UTF-8. The two
// primitives come from the platform: the C library's iconv on POSIX
// (encoding_iconv.cpp), the code page 932 of Windows itself
// (encoding_windows.cpp).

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
// An invalid byte becomes '?', so that a stray byte never stops the stream.
class Cp932ToUtf8 {
 public:
  std::string convert(std::string_view cp932);

 private:
  std::string pending_;
};

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t cp);

// True for a byte that starts a two-byte code page 932 character.
constexpr bool isCp932LeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace device

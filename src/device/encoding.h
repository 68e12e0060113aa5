#pragma once
// Conversions between the report's code page 932 bytes and UTF-8. The two
// primitives come from the platform (port/code_page.h).

#include <string>
#include <string_view>

#include "port/code_page.h"

namespace device {

// Encodes a UTF-8 text as code page 932. Throws std::runtime_error when a
// character has no code page 932 form (a programming error in a fixed text).
using tssim::port::utf8ToCp932;

// Decodes one code page 932 character (one or two bytes) to a code point;
// returns 0 when the bytes are not a valid character.
using tssim::port::cp932ToCodePoint;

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

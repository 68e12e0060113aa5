#pragma once
// Code page 932, as the platform converts it: the C library's iconv on
// POSIX, Windows' own code page 932.

#include <string>
#include <string_view>

namespace tssim::port {

// Encodes a UTF-8 text as code page 932. Throws std::runtime_error when a
// character has no code page 932 form.
std::string utf8ToCp932(std::string_view utf8);

// Decodes one code page 932 character (one or two bytes) to a code point;
// 0 when the bytes are not a valid character.
char32_t cp932ToCodePoint(std::string_view bytes);

}  // namespace tssim::port

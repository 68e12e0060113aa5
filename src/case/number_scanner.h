#pragma once
// The two conversions of the case file, as formatted input performs them:
// each skips white space, then reads the longest decimal number it finds.
// A conversion that finds no number fails and leaves the characters where
// they were, so that the next conversion starts at the same place.
//
//   integer: [+-]? digit+
//   real:    [+-]? (digit+ [. digit*] | . digit+) [(e|E) [+-]? digit+]
//
// Unlike the C library's "%f", "inf", "nan" and hexadecimal numbers are not
// numbers here (the conversion stops at the letter, as at any other), and a
// lone sign or point is never swallowed.

#include <cstdint>

#include "case/char_source.h"

namespace tssim::detail {

// The integer as written, saturated to +/- kIntegerSaturation so that no
// number of digits can wrap it.
inline constexpr int64_t kIntegerSaturation = INT64_C(1) << 62;

bool scanInteger(CharSource& in, int64_t& value);

// The real rounded once, to nearest, to single precision; a value beyond the
// single-precision range becomes an infinity, a tiny one underflows.
bool scanReal(CharSource& in, float& value);

}  // namespace tssim::detail

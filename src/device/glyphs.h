#pragma once
// Bitmap glyphs of GNU Unifont for the characters the program can show.

#include <cstddef>
#include <cstdint>

namespace device {

struct Glyph {
  char32_t codePoint;
  int width;          // 8 or 16 dots
  uint16_t rows[16];  // the leftmost dot in the highest used bit
};

extern const Glyph kGlyphs[];
extern const size_t kGlyphCount;

// The glyph of a code point, or that of U+FFFD when the table lacks it.
const Glyph& findGlyph(char32_t codePoint);

}  // namespace device

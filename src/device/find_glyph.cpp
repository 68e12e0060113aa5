#include <algorithm>

#include "device/glyphs.h"

namespace device {

const Glyph& findGlyph(char32_t codePoint) {
  const Glyph* end = kGlyphs + kGlyphCount;
  auto byCode = [](const Glyph& g, char32_t c) { return g.codePoint < c; };
  const Glyph* g = std::lower_bound(kGlyphs, end, codePoint, byCode);
  if (g != end && g->codePoint == codePoint) return *g;
  return *std::lower_bound(kGlyphs, end, char32_t{0xFFFD}, byCode);
}

}  // namespace device

#include "device/screen_image.h"

#include "device/encoding.h"
#include "device/glyphs.h"

namespace device {
namespace {

constexpr uint8_t kTextColour = 7;

void drawGlyph(ScreenPixels& pixels, const Glyph& g, int left, int top, int cellWidth) {
  // A narrow glyph in a full-width cell pair stands in its middle.
  const int offset = (cellWidth - g.width) / 2;
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < g.width; ++c) {
      if ((g.rows[r] >> (g.width - 1 - c)) & 1) {
        const int x = left + offset + c;
        if (x < GraphicsDevice::kWidth) {
          pixels[static_cast<size_t>((top + r) * GraphicsDevice::kWidth + x)] = kTextColour;
        }
      }
    }
  }
}

char32_t codePointOf(const TextScreen::Cell& cell) {
  if (cell.kind == TextScreen::CellKind::kHalf) {
    if (cell.code < 0x80) return cell.code;
    const char b = static_cast<char>(cell.code);
    return cp932ToCodePoint(std::string_view(&b, 1));
  }
  const char bytes[2] = {static_cast<char>(cell.code >> 8), static_cast<char>(cell.code & 0xFF)};
  return cp932ToCodePoint(std::string_view(bytes, 2));
}

}  // namespace

void composeScreen(const GraphicsDevice& graphics, const TextScreen& text, ScreenPixels& pixels) {
  for (int row = 0; row < GraphicsDevice::kHeight; ++row) {
    for (int x = 0; x < GraphicsDevice::kWidth; ++x) {
      pixels[static_cast<size_t>(row * GraphicsDevice::kWidth + x)] =
          graphics.isDisplayOn() ? graphics.shownColour(x, row) : 0;
    }
  }
  for (int r = 1; r <= TextScreen::kRows; ++r) {
    for (int c = 1; c <= TextScreen::kColumns; ++c) {
      const TextScreen::Cell& cell = text.cell(r, c);
      if (cell.kind != TextScreen::CellKind::kHalf &&
          cell.kind != TextScreen::CellKind::kWideLead) {
        continue;
      }
      const int width = cell.kind == TextScreen::CellKind::kHalf ? 8 : 16;
      drawGlyph(pixels, findGlyph(codePointOf(cell)), (c - 1) * 8, (r - 1) * 16, width);
    }
  }
}

tssim::port::WriteResult writeScreenImage(const std::string& path, const ScreenPixels& pixels) {
  const std::string bytes = encodeScreenImage(pixels);
  if (bytes.empty()) return {tssim::port::WriteStatus::kWriteFailed, "cannot encode the image"};
  return tssim::port::replaceFile(path, bytes);
}

}  // namespace device

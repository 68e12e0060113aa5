// ts.png through libpng: an 8-colour palette image.

#include <png.h>

#include <string>
#include <vector>

#include "device/screen_image.h"
#include "support/png_bytes.h"

namespace device {
namespace {

bool encodePng(std::string& out, png_bytep* rows, const png_color* palette) {
  return tssim::support::appendPng(out, [&](png_structp png, png_infop info) {
    png_set_IHDR(png, info, GraphicsDevice::kWidth, GraphicsDevice::kHeight, 4,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, 8);
    png_write_info(png, info);
    png_set_packing(png);
    png_write_image(png, rows);
    png_write_end(png, info);
  });
}

}  // namespace

std::string encodeScreenImage(const ScreenPixels& pixels) {
  png_color palette[8];
  for (int code = 0; code < 8; ++code) {
    const Rgb c = rgbOf(static_cast<uint8_t>(code));
    palette[code].red = c.red;
    palette[code].green = c.green;
    palette[code].blue = c.blue;
  }
  std::vector<png_bytep> rows(GraphicsDevice::kHeight);
  std::vector<uint8_t> copy(pixels.begin(), pixels.end());
  for (int r = 0; r < GraphicsDevice::kHeight; ++r) {
    rows[static_cast<size_t>(r)] = copy.data() + r * GraphicsDevice::kWidth;
  }
  std::string out;
  if (!encodePng(out, rows.data(), palette)) out.clear();
  return out;
}

}  // namespace device

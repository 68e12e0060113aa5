#include "sweep/chart_png.h"

#include <png.h>

#include "support/png_bytes.h"

namespace sweep {

std::string chartPng(const std::vector<unsigned char>& rgb, int width, int height) {
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    rows[static_cast<size_t>(y)] =
        const_cast<png_bytep>(rgb.data()) + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
  }
  std::string out;
  const bool written = tssim::support::appendPng(out, [&](png_structp png, png_infop info) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // No filter (libpng's default tries all five on every row) and zlib's
    // fastest level: 6 to 10 ms for a 1200 × 800 chart where the default
    // takes 35 to 45, for a file a fifth larger. (The Up filter, or level
    // 3, came out slower and no smaller on the study's charts.)
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
  });
  if (!written) out.clear();
  return out;
}

}  // namespace sweep

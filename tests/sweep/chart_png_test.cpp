// A chart's PNG, its rows compressed in pieces on several threads, decodes
// (libpng checks every chunk's CRC and the stream's Adler-32) to its pixels,
// whether a piece ends inside a row, on a row's end, or the image is one
// piece.

#include "sweep/outputs/chart_png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> decoded(const std::string& file, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return pixels;
}

TEST(ChartPng, DecodesToItsPixels) {
  std::mt19937 random(11);
  // 1200 × 800 is the charts' size (22 pieces of 128 KiB); 7 × 3 one piece.
  for (const auto& [width, height] : {std::pair{1200, 800}, {1, 1}, {7, 3}, {613, 211}}) {
    // White with runs of colour and some noise, as a chart is.
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3, 255);
    for (size_t i = 0; i < rgb.size(); ++i) {
      if (i % 97 < 20) rgb[i] = static_cast<unsigned char>(i / 5000);
      if (i % 1013 == 0) rgb[i] = static_cast<unsigned char>(random());
    }
    // As cairo holds them: 0x00RRGGBB in the machine's order, rows padded.
    const size_t stride = static_cast<size_t>(width) * 4 + 8;
    std::vector<unsigned char> image(stride * static_cast<size_t>(height), 0xAB);
    for (size_t p = 0; p < rgb.size() / 3; ++p) {
      const uint32_t pixel =
          uint32_t{rgb[3 * p]} << 16 | uint32_t{rgb[3 * p + 1]} << 8 | rgb[3 * p + 2];
      std::memcpy(
          &image[p / static_cast<size_t>(width) * stride + p % static_cast<size_t>(width) * 4],
          &pixel, 4);
    }
    for (const int threads : {1, 4}) {
      int w = 0, h = 0;
      EXPECT_EQ(decoded(sweep::chartPng(image.data(), stride, width, height, threads), &w, &h), rgb)
          << width << " × " << height << " on " << threads << " threads";
      EXPECT_EQ(w, width);
      EXPECT_EQ(h, height);
    }
  }
}

}  // namespace

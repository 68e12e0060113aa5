// ts.png through stb_image_write, where there is no libpng: an RGB image of
// the same pixels.

#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "device/screen_image.h"

namespace device {

namespace {

void appendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<size_t>(size));
}

}  // namespace

std::string encodeScreenImage(const ScreenPixels& pixels) {
  std::vector<unsigned char> rgb;
  rgb.reserve(pixels.size() * 3);
  for (uint8_t code : pixels) {
    const Rgb c = rgbOf(code);
    rgb.insert(rgb.end(), {c.red, c.green, c.blue});
  }
  std::string out;
  if (stbi_write_png_to_func(appendBytes, &out, GraphicsDevice::kWidth, GraphicsDevice::kHeight, 3,
                             rgb.data(), GraphicsDevice::kWidth * 3) == 0) {
    out.clear();
  }
  return out;
}

}  // namespace device

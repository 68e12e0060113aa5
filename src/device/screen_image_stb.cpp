// ts.png through stb_image_write, where there is no libpng: an RGB image of
// the same pixels.

#include <windows.h>

#include <cstdio>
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

std::string writeScreenImage(const std::string& path, const ScreenPixels& pixels) {
  std::vector<unsigned char> rgb;
  rgb.reserve(pixels.size() * 3);
  for (uint8_t code : pixels) {
    const Rgb c = rgbOf(code);
    rgb.insert(rgb.end(), {c.red, c.green, c.blue});
  }
  // Written beside the old image and moved over it, so that a failure
  // leaves the old one as it was.
  const std::string temporary = path + ".part";
  if (stbi_write_png(temporary.c_str(), GraphicsDevice::kWidth, GraphicsDevice::kHeight, 3,
                     rgb.data(), GraphicsDevice::kWidth * 3) == 0) {
    std::remove(temporary.c_str());
    return "cannot write the image";
  }
  if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    std::remove(temporary.c_str());
    return "cannot replace the image";
  }
  return {};
}

}  // namespace device

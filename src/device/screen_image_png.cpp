// ts.png through libpng: an 8-colour palette image.

#include <png.h>

#include <string>
#include <vector>

#include "device/screen_image.h"

namespace device {
namespace {

// libpng reports errors by longjmp; this function holds no object with a
// destructor, so jumping out of it is safe.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

bool encodePng(std::string& out, png_bytep* rows, const png_color* palette) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, appendBytes, flushNothing);
  png_set_IHDR(png, info, GraphicsDevice::kWidth, GraphicsDevice::kHeight, 4,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, 8);
  png_write_info(png, info);
  png_set_packing(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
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

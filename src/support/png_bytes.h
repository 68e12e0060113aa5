#pragma once
// A PNG file's bytes, written by libpng into a string: what ts.png and the
// study's charts share. Include only where libpng is linked.

#include <png.h>

#include <string>

namespace tssim::support {
namespace png_detail {

inline void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}

inline void flushNothing(png_structp) {}

}  // namespace png_detail

// Appends to `out` what `write(png, info)` writes (it sets the header and
// writes the image, through png_write_end) on a write struct whose output
// goes to `out`; false when libpng fails. libpng reports an error by longjmp
// back to here: `write` must hold no object with a destructor, and `out`
// lives in the caller's frame.
template <class Write>
bool appendPng(std::string& out, const Write& write) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, png_detail::appendBytes, png_detail::flushNothing);
  write(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace tssim::support

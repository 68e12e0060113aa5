#pragma once
// The whole 640 x 400 screen as the old machine showed it: the shown graphics
// page through the palette, with the text screen's characters over it in
// white (8 x 16 dots for a half-width character, 16 x 16 for a full-width one).

#include <array>
#include <cstdint>
#include <string>

#include "device/graphics_device.h"
#include "device/text_screen.h"
#include "port/file.h"

namespace device {

using ScreenPixels = std::array<uint8_t, GraphicsDevice::kWidth * GraphicsDevice::kHeight>;

// Colour codes 0 to 7, row by row from the top.
void composeScreen(const GraphicsDevice& graphics, const TextScreen& text, ScreenPixels& pixels);

// The colour of a code: blue in bit 0, red in bit 1, green in bit 2.
struct Rgb {
  uint8_t red, green, blue;
};
inline constexpr Rgb rgbOf(uint8_t code) {
  return {static_cast<uint8_t>((code & 2) ? 255 : 0), static_cast<uint8_t>((code & 4) ? 255 : 0),
          static_cast<uint8_t>((code & 1) ? 255 : 0)};
}

// The screen as the bytes of a PNG file: with libpng an 8-colour palette
// image, on Windows an RGB one through stb_image_write (the same pixels).
// Empty when the encoder fails.
std::string encodeScreenImage(const ScreenPixels& pixels);

// Writes the screen as a PNG to `path`, replacing it safely: a failed write
// leaves an earlier image as it was.
tssim::port::WriteResult writeScreenImage(const std::string& path, const ScreenPixels& pixels);

}  // namespace device

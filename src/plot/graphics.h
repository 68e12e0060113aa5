#pragma once
// The graphics layer the program draws with: screen mode, clearing, lines and
// boxes on a 640 x 400, 8-colour surface, with y counted upwards from the
// bottom. It talks to the graphics BIOS stand-in through the user control
// block, as the old program did, and keeps the same module state.

#include <cstdint>
#include <vector>

#include "device/graphics_device.h"

namespace plot {

struct LineCall {
  int16_t x1, y1, x2, y2, colour;
  bool operator==(const LineCall&) const = default;
};

struct GraphicsState {
  uint8_t drawingMode = 0;         // 80h + 16 * plane field; B0h in colour mode
  uint8_t paletteSelector = 0xFF;  // matches no selector until a palette is sent
  device::UserControlBlock ucb;
};

// The four palettes, indexed by selector / 16, as the BIOS takes them.
inline constexpr uint8_t kPaletteTable[4][4] = {
    {0x07, 0x07, 0x07, 0x07},  // 00h: plane 0 shown in white
    {0x77, 0x00, 0x77, 0x00},  // 10h: plane 1
    {0x77, 0x77, 0x00, 0x00},  // 20h: plane 2
    {0x67, 0x45, 0x23, 0x01},  // 30h: every colour as itself
};

// The direction code of a line from (x1, r1) to (x2, r2) in device rows, with
// x2 - x1 not negative.
uint8_t directionCode(int dx, int dr);

class Graphics {
 public:
  explicit Graphics(device::GraphicsDevice& device) : device_(device) {}

  void graphicsOpen() {}
  void setScreenMode(int16_t colourFlag, int16_t drawSelect, int16_t displaySelect);
  void graphicsOn() { device_.displayOn(); }
  void clearGraphics();
  void drawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);
  void drawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);
  void graphicsClose() {}

  // A finished drawing goes to the live view, if any.
  void present() { device_.present(); }

  const GraphicsState& state() const { return state_; }
  device::GraphicsDevice& device() { return device_; }

  // Every drawLine call, in plot coordinates, is appended here when set.
  void recordLinesInto(std::vector<LineCall>* log) { lineLog_ = log; }

 private:
  device::GraphicsDevice& device_;
  GraphicsState state_;
  std::vector<LineCall>* lineLog_ = nullptr;
};

}  // namespace plot

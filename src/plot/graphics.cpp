/*
 * Turns plot calls into device calls: screen mode, clearing and lines. setScreenMode stores the
 * drawing mode that clearGraphics and drawLine later read to choose between all planes and a
 * single one, so it has to run before them. Lines are passed through the control block kept in the
 * shared state, which also carries the palette bytes.
 */
#include "plot/graphics.h"

#include <algorithm>

namespace plot {
namespace {

using device::UserControlBlock;

// Bits 4 and 5 of the mode: 0 to 2 name a single plane, 3 means colour mode, as in B0h.
constexpr int planeField(uint8_t drawingMode) {
  return (drawingMode >> 4) & 3;
}

}  // namespace

uint8_t directionCode(int dx, int dr) {
  // A vertical line has no x order to normalise it, so the sign of dr alone picks 0 or 4.
  if (dx == 0) return dr > 0 ? 0 : 4;
  // With dx = 10, dr = 11 gives 0, 10 gives 1, 0 and -9 give 2, and -10 gives 3.
  if (dr > dx) return 0;
  if (dr > 0) return 1;
  if (dr > -dx) return 2;
  return 3;
}

void Graphics::setScreenMode(int16_t colourFlag, int16_t drawSelect, int16_t displaySelect) {
  const auto colour = static_cast<uint8_t>(colourFlag & 0xFF);
  const auto draw = static_cast<uint8_t>(drawSelect & 0xFF);
  const auto display = static_cast<uint8_t>(displaySelect & 0xFF);
  uint8_t selector = 0;
  uint8_t page = 0;
  int field = 0;
  if (colour & 1) {
    device_.setDisplayMode(static_cast<uint8_t>(0xC0 | 16 * (display & 7)));
    selector = 0x30;
    page = draw;
    field = 3;
  } else {
    // Values from 3 up mean the second page: draw = 4 gives page 1, field 1 and drawing mode 90h.
    const bool secondPage = display >= 3;
    device_.setDisplayMode(secondPage ? 0xF0 : 0xE0);
    selector = static_cast<uint8_t>(16 * (secondPage ? display - 3 : display));
    page = draw >= 3 ? 1 : 0;
    field = draw >= 3 ? draw - 3 : draw;
  }
  state_.drawingMode = static_cast<uint8_t>(0x80 + 16 * (field & 3));
  device_.outPort(device::GraphicsDevice::kPagePort, page);
  // Only the palette is skipped when unchanged; display mode, drawing mode and page are already
  // set by now.
  if (selector == state_.paletteSelector) return;
  state_.paletteSelector = selector;
  const auto& palette = kPaletteTable[(selector / 16) & 3];
  for (int i = 0; i < 4; ++i) state_.ucb.setByte(UserControlBlock::kPalette + i, palette[i]);
  device_.setPalette(state_.ucb);
}

void Graphics::clearGraphics() {
  const int field = planeField(state_.drawingMode);
  if (field == 3) {
    for (int plane = 0; plane < device::GraphicsDevice::kPlanes; ++plane) {
      auto memory = device_.cpuPlane(plane);
      std::fill(memory.begin(), memory.end(), uint8_t{0});
    }
  } else {
    auto memory = device_.cpuPlane(field);
    std::fill(memory.begin(), memory.end(), uint8_t{0});
  }
  device_.markAllDirty();
}

void Graphics::drawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
  // Logged before the flip and swap, so the log keeps the caller's coordinates and end order.
  if (lineLog_ != nullptr) lineLog_->push_back({x1, y1, x2, y2, colour});
  auto r1 = static_cast<int16_t>(399 - y1);
  auto r2 = static_cast<int16_t>(399 - y2);
  // Ordered by x as unsigned 16-bit values; equal x keeps the given order.
  if (static_cast<uint16_t>(x2) < static_cast<uint16_t>(x1)) {
    std::swap(x1, x2);
    // The rows move with their x, and dx below cannot be negative, as directionCode requires.
    std::swap(r1, r2);
  }
  UserControlBlock& ucb = state_.ucb;
  ucb.setWord(UserControlBlock::kStartX, static_cast<uint16_t>(x1));
  ucb.setWord(UserControlBlock::kStartRow, static_cast<uint16_t>(r1));
  ucb.setWord(UserControlBlock::kEndX, static_cast<uint16_t>(x2));
  ucb.setWord(UserControlBlock::kEndRow, static_cast<uint16_t>(r2));
  const int dx = static_cast<uint16_t>(x2) - static_cast<uint16_t>(x1);
  const int dr = r2 - r1;
  ucb.setByte(UserControlBlock::kDirection, directionCode(dx, dr));
  ucb.setByte(UserControlBlock::kFigureType, 1);
  if (planeField(state_.drawingMode) == 3) {
    ucb.setByte(UserControlBlock::kColour, static_cast<uint8_t>(colour & 7));
    ucb.setWord(UserControlBlock::kLinePattern, 0xFFFF);
  } else {
    // On a single plane only the lowest colour bit counts: 7 gives a solid pattern, 2 an all-zero
    // one.
    ucb.setWord(UserControlBlock::kLinePattern, (colour & 1) ? 0xFFFF : 0x0000);
    ucb.setByte(UserControlBlock::kPlaneColour, 0);
  }
  device_.drawLine(ucb, state_.drawingMode);
}

void Graphics::drawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
  // Each side starts where the last one ended, and a line log receives four entries per box.
  drawLine(x1, y1, x2, y1, colour);
  drawLine(x2, y1, x2, y2, colour);
  drawLine(x2, y2, x1, y2, colour);
  drawLine(x1, y2, x1, y1, colour);
}

}  // namespace plot

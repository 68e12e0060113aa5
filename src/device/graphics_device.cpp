#include "device/graphics_device.h"

#include <algorithm>

namespace device {

GraphicsDevice::GraphicsDevice() {
  palette_ = {0x67, 0x45, 0x23, 0x01};
}

uint8_t* GraphicsDevice::planeOf(int page, int plane) {
  return memory_.data() + static_cast<size_t>((page * kPlanes + plane) * kPlaneBytes);
}

const uint8_t* GraphicsDevice::planeOf(int page, int plane) const {
  return memory_.data() + static_cast<size_t>((page * kPlanes + plane) * kPlaneBytes);
}

std::span<uint8_t> GraphicsDevice::cpuPlane(int plane) {
  return {planeOf(cpuPage_, plane), static_cast<size_t>(kPlaneBytes)};
}

void GraphicsDevice::markAllDirty() {
  dirty_.set();
}

void GraphicsDevice::outPort(uint16_t port, uint8_t value) {
  if (port == kPagePort) cpuPage_ = value & 1;
}

void GraphicsDevice::setPalette(const UserControlBlock& ucb) {
  ++paletteRequests_;
  for (int i = 0; i < 4; ++i)
    palette_[static_cast<size_t>(i)] = ucb.byte(UserControlBlock::kPalette + i);
}

uint8_t GraphicsDevice::paletteColour(uint8_t entry) const {
  // Byte i holds entry 6 - 2i in its high nibble and entry 7 - 2i in its low one.
  entry &= 7;
  const uint8_t b = palette_[static_cast<size_t>((7 - entry) / 2)];
  return static_cast<uint8_t>((entry % 2 == 0 ? b >> 4 : b) & 7);
}

uint8_t GraphicsDevice::dotCode(int page, int x, int row) const {
  const size_t at = static_cast<size_t>(row * kRowBytes + x / 8);
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
  uint8_t code = 0;
  for (int p = 0; p < kPlanes; ++p) {
    if (planeOf(page, p)[at] & mask) code = static_cast<uint8_t>(code | 1 << p);
  }
  return code;
}

uint8_t GraphicsDevice::shownColour(int x, int row) const {
  return paletteColour(dotCode(shownPage(), x, row));
}

void GraphicsDevice::setDot(int x, int row, uint8_t mode, uint8_t colour, bool patternOn) {
  if (x < 0 || x >= kWidth || row < 0 || row >= kHeight) return;  // clipped
  const size_t at = static_cast<size_t>(row * kRowBytes + x / 8);
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
  const int planeField = (mode >> 4) & 3;
  uint8_t drawn = 0;
  if (planeField == 3) {
    if (!patternOn) return;
    for (int p = 0; p < kPlanes; ++p) {
      uint8_t& b = planeOf(cpuPage_, p)[at];
      b = (colour >> p & 1) ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
    }
    drawn = colour;
  } else {
    uint8_t& b = planeOf(cpuPage_, planeField)[at];
    b = patternOn ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
    drawn = patternOn ? 7 : 0;
  }
  const int cell = row / 16 * kCellColumns + x / 8;
  dirty_.set(static_cast<size_t>(cell));
  if (drawn != 0) cellColour_[static_cast<size_t>(cell)] = drawn;
}

void GraphicsDevice::drawLine(const UserControlBlock& ucb, uint8_t drawingMode) {
  // Coordinates are 16-bit words; read them as signed so that a point left of
  // or above the surface stays there and is clipped.
  const int x1 = static_cast<int16_t>(ucb.word(UserControlBlock::kStartX));
  const int r1 = static_cast<int16_t>(ucb.word(UserControlBlock::kStartRow));
  const int x2 = static_cast<int16_t>(ucb.word(UserControlBlock::kEndX));
  const int r2 = static_cast<int16_t>(ucb.word(UserControlBlock::kEndRow));
  const uint16_t pattern = ucb.word(UserControlBlock::kLinePattern);
  const uint8_t colour = ucb.byte(UserControlBlock::kColour) & 7;
  int index = 0;
  forEachLineDot(x1, r1, x2, r2, [&](int x, int r) {
    const bool on = (pattern >> (15 - index % 16)) & 1;
    ++index;
    setDot(x, r, drawingMode, colour, on);
  });
}

std::bitset<GraphicsDevice::kCellRows * GraphicsDevice::kCellColumns> GraphicsDevice::takeDirty() {
  auto d = dirty_;
  dirty_.reset();
  return d;
}

}  // namespace device

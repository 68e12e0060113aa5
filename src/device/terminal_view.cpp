#include "device/terminal_view.h"

#include "device/encoding.h"

namespace device {
namespace {

// Unicode braille: dots 1-3 and 7 down the left column, 4-6 and 8 down the
// right one.
constexpr unsigned kBrailleBit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// ANSI colour numbers count red as bit 0 and blue as bit 2; our codes have blue
// in bit 0 and green in bit 2.
int ansiColour(uint8_t code) {
  return ((code >> 1) & 1) | ((code >> 2) & 1) << 1 | (code & 1) << 2;
}

}  // namespace

unsigned brailleBits(const GraphicsDevice& graphics, int cellRow, int cellColumn) {
  unsigned bits = 0;
  for (int by = 0; by < 4; ++by) {
    for (int bx = 0; bx < 2; ++bx) {
      bool any = false;
      for (int dy = 0; dy < 4 && !any; ++dy) {
        for (int dx = 0; dx < 4 && !any; ++dx) {
          any = graphics.shownColour(cellColumn * 8 + bx * 4 + dx, cellRow * 16 + by * 4 + dy) != 0;
        }
      }
      if (any) bits |= kBrailleBit[by][bx];
    }
  }
  return bits;
}

std::string TerminalView::render(int terminalRows, int terminalColumns) {
  const auto dirty = graphics_.takeDirty();
  if (!graphics_.isDisplayOn()) return {};
  std::string out;
  int lastColour = -1;
  for (int r = 0; r < GraphicsDevice::kCellRows && r < terminalRows; ++r) {
    bool placed = false;
    for (int c = 0; c < GraphicsDevice::kCellColumns && c < terminalColumns; ++c) {
      if (!dirty.test(static_cast<size_t>(r * GraphicsDevice::kCellColumns + c)) ||
          text_.holdsText(r + 1, c + 1)) {
        placed = false;
        continue;
      }
      if (out.empty()) out = "\0337";
      if (!placed) out += "\033[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
      placed = true;
      const unsigned bits = brailleBits(graphics_, r, c);
      if (bits == 0) {
        out.push_back(' ');
        continue;
      }
      const int colour = ansiColour(graphics_.paletteColour(graphics_.cellColour(r, c)));
      if (colour != lastColour) {
        out += "\033[" + std::to_string(30 + colour) + "m";
        lastColour = colour;
      }
      appendUtf8(out, static_cast<char32_t>(0x2800 + bits));
    }
  }
  if (!out.empty()) out += "\033[0m\0338";
  return out;
}

void TerminalView::present() {
  int rows = GraphicsDevice::kCellRows;
  int columns = GraphicsDevice::kCellColumns;
  terminalSize(rows, columns);
  out_.write(render(rows, columns));
}

}  // namespace device

#pragma once
// Our stand-in for the old machine's graphics hardware: two pages of three
// 32 KB bit planes (blue, red, green; 80 bytes a row, the leftmost dot in the
// high bit), the display switch and mode, the palette in force, the page
// register at I/O port A6h and the graphics BIOS requests that the program
// makes. Nothing here knows about tanks or plots.

#include <array>
#include <bitset>
#include <cstdint>
#include <span>

namespace device {

// The parameter record that palette and drawing requests hand to the BIOS.
// Offsets in bytes; words are little-endian.
struct UserControlBlock {
  static constexpr int kColour = 0x00;
  static constexpr int kPlaneColour = 0x02;
  static constexpr int kDirection = 0x03;
  static constexpr int kPalette = 0x04;  // four bytes
  static constexpr int kStartX = 0x08;
  static constexpr int kStartRow = 0x0A;
  static constexpr int kEndX = 0x16;
  static constexpr int kEndRow = 0x18;
  static constexpr int kLinePattern = 0x20;
  static constexpr int kFigureType = 0x28;
  static constexpr int kSize = 0x30;

  std::array<uint8_t, kSize> bytes{};

  uint8_t byte(int offset) const { return bytes[static_cast<size_t>(offset)]; }
  void setByte(int offset, uint8_t v) { bytes[static_cast<size_t>(offset)] = v; }
  uint16_t word(int offset) const {
    return static_cast<uint16_t>(byte(offset) | byte(offset + 1) << 8);
  }
  void setWord(int offset, uint16_t v) {
    setByte(offset, static_cast<uint8_t>(v & 0xFF));
    setByte(offset + 1, static_cast<uint8_t>(v >> 8));
  }
};

// Shows the graphics plane somewhere (a terminal); told when a drawing is done.
class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void present() = 0;
};

class GraphicsDevice {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 400;
  static constexpr int kRowBytes = kWidth / 8;
  static constexpr int kPlaneBytes = 32768;
  static constexpr int kPlanes = 3;
  static constexpr int kPages = 2;
  static constexpr int kCellRows = 25;     // text rows of 16 dots
  static constexpr int kCellColumns = 80;  // text columns of 8 dots
  static constexpr uint16_t kPagePort = 0xA6;

  GraphicsDevice();

  // The BIOS requests.
  void displayOn() { displayOn_ = true; }                     // 40h
  void displayOff() { displayOn_ = false; }                   // 41h
  void setDisplayMode(uint8_t code) { displayCode_ = code; }  // 42h
  void setPalette(const UserControlBlock& ucb);               // 43h
  int paletteRequests() const { return paletteRequests_; }
  void drawLine(const UserControlBlock& ucb, uint8_t drawingMode);  // 47h

  void outPort(uint16_t port, uint8_t value);

  // The plane that the processor reaches at segment A800h + 800h * plane, on
  // the page selected at port A6h.
  std::span<uint8_t> cpuPlane(int plane);
  void markAllDirty();

  // A finished drawing is handed to the presenter, if there is one.
  void setPresenter(Presenter* presenter) { presenter_ = presenter; }
  void present() {
    if (presenter_ != nullptr) presenter_->present();
  }

  // What the display shows.
  bool isDisplayOn() const { return displayOn_; }
  uint8_t displayCode() const { return displayCode_; }
  int shownPage() const { return (displayCode_ >> 4) & 1; }
  const std::array<uint8_t, 4>& palette() const { return palette_; }
  // The colour code stored at a dot of a page, before the palette.
  uint8_t dotCode(int page, int x, int row) const;
  // The colour shown at a dot of the shown page, through the palette.
  uint8_t shownColour(int x, int row) const;
  // The colour that palette entry `entry` shows.
  uint8_t paletteColour(uint8_t entry) const;

  // Dirty tracking for a live view: text cells whose dots changed since the
  // last `takeDirty`, and the colour last drawn into each cell.
  std::bitset<kCellRows * kCellColumns> takeDirty();
  uint8_t cellColour(int cellRow, int cellColumn) const {
    return cellColour_[static_cast<size_t>(cellRow * kCellColumns + cellColumn)];
  }

 private:
  void setDot(int x, int row, uint8_t mode, uint8_t colour, bool patternOn);
  uint8_t* planeOf(int page, int plane);
  const uint8_t* planeOf(int page, int plane) const;

  std::array<uint8_t, kPages * kPlanes * kPlaneBytes> memory_{};
  std::array<uint8_t, 4> palette_{};
  std::array<uint8_t, kCellRows * kCellColumns> cellColour_{};
  std::bitset<kCellRows * kCellColumns> dirty_;
  Presenter* presenter_ = nullptr;
  bool displayOn_ = false;
  uint8_t displayCode_ = 0;
  uint8_t cpuPage_ = 0;
  int paletteRequests_ = 0;
};

// The dots of a one-dot-wide line from (x1, y1) to (x2, y2), both ends
// included, in the same set whichever end comes first. Calls `plot(x, y)` for
// each dot; coordinates may lie anywhere, the caller clips.
template <typename Plot>
void forEachLineDot(int x1, int y1, int x2, int y2, Plot plot) {
  // Walk always from the lexicographically smaller end, so that the rounding
  // of the error term, and with it the dots, never depends on the order.
  if (x2 < x1 || (x2 == x1 && y2 < y1)) {
    int tx = x1, ty = y1;
    x1 = x2;
    y1 = y2;
    x2 = tx;
    y2 = ty;
  }
  const int dx = x2 - x1;
  const int dy = y2 > y1 ? y2 - y1 : y1 - y2;
  const int sy = y2 > y1 ? 1 : -1;
  int x = x1, y = y1;
  if (dx >= dy) {
    int err = 2 * dy - dx;
    for (int i = 0; i <= dx; ++i) {
      plot(x, y);
      if (err > 0) {
        y += sy;
        err -= 2 * dx;
      }
      err += 2 * dy;
      ++x;
    }
  } else {
    int err = 2 * dx - dy;
    for (int i = 0; i <= dy; ++i) {
      plot(x, y);
      if (err > 0) {
        ++x;
        err -= 2 * dy;
      }
      err += 2 * dx;
      y += sy;
    }
  }
}

}  // namespace device

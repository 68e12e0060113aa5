#pragma once
// The 80 x 25 text screen of the console, fed with the report's byte stream
// (code page 932, "\033[2J", "\033[r;cH", CR and LF). It knows where every
// character stands, so that the screen image can draw it and tests can read
// rows and columns instead of raw bytes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace device {

class TextScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  enum class CellKind : uint8_t { kEmpty, kHalf, kWideLead, kWideTrail };
  struct Cell {
    CellKind kind = CellKind::kEmpty;
    uint16_t code = 0;  // the code page 932 code: one byte, or lead << 8 | trail
  };

  TextScreen() { clear(); }

  void feed(std::string_view bytes);
  void clear();

  // Rows and columns counted from 1, as the console counts them.
  const Cell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  bool holdsText(int row, int column) const;
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_ > kColumns ? kColumns : column_; }

  // The code page 932 bytes of one row, from column 1 to its last character,
  // with a space for every empty cell before it.
  std::string rowText(int row) const;

 private:
  enum class State : uint8_t { kText, kEscape, kCsi };
  void put(unsigned char b);
  void writeHalf(uint16_t code);
  void writeWide(uint16_t code);
  void lineFeed();
  void wrapIfPending(int width);
  void applyCsi(char final);

  std::array<std::array<Cell, kColumns>, kRows> cells_;
  int row_ = 1;
  int column_ = 1;  // kColumns + 1 means a wrap is pending
  State state_ = State::kText;
  std::string csi_;
  int lead_ = -1;  // a lead byte waiting for its trail byte
};

}  // namespace device

#include "device/text_screen.h"

#include <algorithm>
#include <cstdlib>

#include "device/encoding.h"

namespace device {

void TextScreen::clear() {
  for (auto& row : cells_) row.fill(Cell{});
  row_ = 1;
  column_ = 1;
}

bool TextScreen::holdsText(int row, int column) const {
  const Cell& c = cell(row, column);
  if (c.kind == CellKind::kEmpty) return false;
  // A space lets the graphics show through, as an empty cell does.
  return !(c.kind == CellKind::kHalf && c.code == ' ');
}

void TextScreen::feed(std::string_view bytes) {
  for (char ch : bytes) put(static_cast<unsigned char>(ch));
}

void TextScreen::put(unsigned char b) {
  switch (state_) {
    case State::kEscape:
      if (b == '[') {
        state_ = State::kCsi;
        csi_.clear();
      } else {
        state_ = State::kText;
      }
      return;
    case State::kCsi:
      if ((b >= '0' && b <= '9') || b == ';') {
        if (csi_.size() < 32) csi_.push_back(static_cast<char>(b));
        return;
      }
      state_ = State::kText;
      applyCsi(static_cast<char>(b));
      return;
    case State::kText:
      break;
  }
  if (lead_ >= 0) {
    writeWide(static_cast<uint16_t>(lead_ << 8 | b));
    lead_ = -1;
    return;
  }
  if (b == 0x1B) {
    state_ = State::kEscape;
  } else if (b == '\r') {
    column_ = 1;
  } else if (b == '\n') {
    lineFeed();
  } else if (isCp932LeadByte(b)) {
    lead_ = b;
  } else if (b >= 0x20 && b != 0x7F) {
    writeHalf(b);
  }
}

void TextScreen::lineFeed() {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  cells_.back().fill(Cell{});
}

void TextScreen::wrapIfPending(int width) {
  if (column_ + width - 1 > kColumns) {
    column_ = 1;
    lineFeed();
  }
}

void TextScreen::writeHalf(uint16_t code) {
  wrapIfPending(1);
  Cell& c = cells_[row_ - 1][column_ - 1];
  c = Cell{CellKind::kHalf, code};
  ++column_;
}

void TextScreen::writeWide(uint16_t code) {
  wrapIfPending(2);
  auto& row = cells_[row_ - 1];
  row[column_ - 1] = Cell{CellKind::kWideLead, code};
  row[column_] = Cell{CellKind::kWideTrail, code};
  column_ += 2;
}

void TextScreen::applyCsi(char final) {
  if (final == 'J' && csi_ == "2") {
    clear();
    return;
  }
  if (final != 'H' && final != 'f') return;
  int row = 1;
  int column = 1;
  size_t semicolon = csi_.find(';');
  std::string first = csi_.substr(0, semicolon);
  if (!first.empty()) row = std::atoi(first.c_str());
  if (semicolon != std::string::npos && semicolon + 1 < csi_.size()) {
    column = std::atoi(csi_.c_str() + semicolon + 1);
  }
  row_ = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kColumns);
}

std::string TextScreen::rowText(int row) const {
  std::string text;
  const auto& cells = cells_[row - 1];
  int last = kColumns;
  while (last > 0 && cells[last - 1].kind == CellKind::kEmpty) --last;
  for (int c = 0; c < last; ++c) {
    const Cell& cell = cells[c];
    switch (cell.kind) {
      case CellKind::kEmpty:
        text.push_back(' ');
        break;
      case CellKind::kHalf:
        text.push_back(static_cast<char>(cell.code));
        break;
      case CellKind::kWideLead:
        text.push_back(static_cast<char>(cell.code >> 8));
        text.push_back(static_cast<char>(cell.code & 0xFF));
        break;
      case CellKind::kWideTrail:
        break;
    }
  }
  return text;
}

}  // namespace device

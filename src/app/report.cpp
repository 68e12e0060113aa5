/*
 * Turns the report's lines into bytes for the console: a line method first places the cursor with
 * an escape sequence, then formats its text and hands it to write, the one step that encodes it.
 */
#include "app/report.h"

#include <cstdio>
#include <string>

#include "device/encoding.h"
#include "support/format.h"

namespace app {
using tssim::support::format;

void Report::clearScreen() {
  console_.write("\033[2J");
}

void Report::moveCursor(int row, int column) {
  console_.write(format("\033[%d;%dH", row, column));
}

void Report::write(std::string_view utf8) {
  console_.write(device::utf8ToCp932(utf8));
}

void Report::line(int row, std::string_view utf8Line) {
  moveCursor(row, kReportColumn);
  write(utf8Line);
}

void Report::integerLine(int row, std::string_view label, long value) {
  moveCursor(row, kReportColumn);
  write(std::string(label) + format("%ld", value) + "\n");
}

// The unit brings its own leading space: 0.5 with " m" prints as 0.500000 m.
void Report::realLine(int row, std::string_view label, float value, std::string_view unit) {
  moveCursor(row, kReportColumn);
  write(std::string(label) + format("%f", static_cast<double>(value)) + std::string(unit) + "\n");
}

void Report::figureLine(int row, std::string_view label, float value) {
  moveCursor(row, kReportColumn);
  write(std::string(label) + format("%5.3f", static_cast<double>(value)) + "\n");
}

}  // namespace app

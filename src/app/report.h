#pragma once
// The console report: every line at its fixed row, from column 46, in code
// page 932, written at once through the console.

#include <string_view>

#include "device/console.h"

namespace app {

inline constexpr int kReportColumn = 46;

// The rows of the report.
namespace row {
inline constexpr int kInletShape = 2;
inline constexpr int kNodeCount = 3;
inline constexpr int kStepCount = 4;  // or the node-count limit message
inline constexpr int kInitialTemp = 5;
inline constexpr int kInletTemp = 6;
inline constexpr int kSupplyLimitTemp = 7;
inline constexpr int kFlowRate = 8;
inline constexpr int kTankVolume = 9;
inline constexpr int kWaterDepth = 10;
inline constexpr int kInletSize = 11;
inline constexpr int kWeirWidth = 12;
inline constexpr int kAr = 14;  // or a message refusing the case
inline constexpr int kK = 15;
inline constexpr int kL = 16;
inline constexpr int kTlimit = 17;
inline constexpr int kQs = 20;  // or a message refusing the run
inline constexpr int kEtas = 21;
inline constexpr int kEta1 = 22;
}  // namespace row

class Report {
 public:
  explicit Report(device::Console& console) : console_(console) {}

  void clearScreen();
  void moveCursor(int row, int column);
  // Writes a UTF-8 text, encoded to code page 932, where the cursor stands.
  void write(std::string_view utf8);

  // A whole line at `row`, column 46: a fixed text ending in "\n".
  void line(int row, std::string_view utf8Line);
  // label, "%d" of value.
  void integerLine(int row, std::string_view label, long value);
  // label, "%f" of value, unit.
  void realLine(int row, std::string_view label, float value, std::string_view unit = {});
  // label, "%5.3f" of value.
  void figureLine(int row, std::string_view label, float value);

 private:
  device::Console& console_;
};

}  // namespace app

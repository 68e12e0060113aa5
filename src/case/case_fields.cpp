/*
 * Describes the fields of a case as a table and turns a case back into text. A field's index is
 * its place in that table, and the switch in caseFieldValue and the case reader count in the same
 * order, so a field moved in one must move in all. caseFileText builds on caseFieldText, which
 * builds on caseFieldValue.
 */
#include <array>
#include <charconv>

#include "tssim/case.h"

namespace tssim {

const std::array<CaseField, kCaseFieldCount>& caseFields() {
  static constexpr std::array<CaseField, kCaseFieldCount> kFields = {{
      {"inlet_shape", "", "0 a circular pipe, anything else a weir or slot", true},
      {"nodes", "", "node count N, divisions of the water depth", true},
      {"steps", "", "step count S over one turnover", true},
      {"initial_temp", "°C", "initial tank temperature T0", false},
      {"inlet_temp", "°C", "inlet temperature Tin", false},
      {"supply_limit_temp", "°C", "supply-limit temperature", false},
      {"flow_rate", "m³/h", "flow rate", false},
      {"tank_volume", "m³", "tank volume", false},
      {"water_depth", "m", "water depth H", false},
      {"inlet_size", "m", "inlet size d: pipe diameter or weir height", false},
      {"weir_width", "m", "weir width (weir or slot only)", false},
      {"diffusivity", "m²/h", "effective thermal diffusivity", false},
  }};
  return kFields;
}

std::optional<int> caseFieldIndex(std::string_view name) {
  const auto& fields = caseFields();
  for (int i = 0; i < kCaseFieldCount; ++i) {
    if (fields[static_cast<size_t>(i)].name == name) return i;
  }
  return std::nullopt;
}

// A double holds the integer fields and the floats exactly, so casting the result back loses
// nothing. An index outside the table gives 0.
double caseFieldValue(const Case& c, int index) {
  switch (index) {
    case 0:
      return c.inletShape;
    case 1:
      return c.nodeCount;
    case 2:
      return c.stepCount;
    case 3:
      return c.initialTemp;
    case 4:
      return c.inletTemp;
    case 5:
      return c.supplyLimitTemp;
    case 6:
      return c.flowRate;
    case 7:
      return c.tankVolume;
    case 8:
      return c.waterDepth;
    case 9:
      return c.inletSize;
    case 10:
      return c.weirWidth;
    case 11:
      return c.diffusivity;
    default:
      return 0;
  }
}

std::string shortestText(float v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc{} ? std::string(buffer, end) : std::string();
}

std::string caseFieldText(const Case& c, int index) {
  // Indexes 0 to 2 are the integer fields of the table; this test must follow if their number
  // changes.
  if (index >= 0 && index < 3) return std::to_string(static_cast<long>(caseFieldValue(c, index)));
  return shortestText(static_cast<float>(caseFieldValue(c, index)));
}

std::string caseFileText(const Case& c) {
  std::string out;
  for (int i = 0; i < kCaseFieldCount; ++i) {
    if (i > 0) out += ' ';
    out += caseFieldText(c, i);
  }
  return out + "\n";
}

}  // namespace tssim

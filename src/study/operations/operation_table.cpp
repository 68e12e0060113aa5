/*
 * Holds the shared list of known columns with their units and meanings, and turns a case and its
 * results into one row of text fields. The OperationTable constructor fixes the column order and
 * rowOf pushes its fields in that same order, so an index from columnOf also finds the field in a
 * row. The constructor also sorts out which varied values are text, and conditionColumns hands
 * that answer on through isText. The free functions word and label values from the shared list,
 * and csvField does the quoting that rowOf leaves undone.
 */
#include "study/operations/operation_table.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "study/study/conditions.h"
#include "study/study/study.h"

namespace sweep::operations {

// The meanings double as patterns: meaningFor looks for exact phrases in them, such as "the
// cooling (heat)", so rewording one here means changing its pair there too.
const std::vector<tssim::study::Column>& operationColumns() {
  using T = tssim::study::ColumnType;
  // Built on the first call and kept until the program ends, so callers may hold the reference;
  // C++ makes this initialisation safe between threads.
  static const std::vector<tssim::study::Column> columns = {
      {"case", "", T::kInteger, "the case's number, the last varied value fastest"},
      {"load_kWh", "kWh", T::kReal, "the building's load over the run"},
      {"tank_kWh", "kWh", T::kReal, "the cooling (heat) the store delivered"},
      {"chiller_kWh", "kWh", T::kReal, "what the chiller gave: directly and charging"},
      {"heater_kWh", "kWh", T::kReal, "what the heater gave: directly and charging"},
      {"unmet_kWh", "kWh", T::kReal, "the load neither the store nor the chiller served"},
      {"unmet_hours", "h", T::kReal, "the hours in which some load was unmet"},
      {"peak_load_kW", "kW", T::kReal, "the load's peak, of means over the demand interval"},
      {"peak_chiller_kW", "kW", T::kReal, "the chiller's peak demand"},
      {"peak_heater_kW", "kW", T::kReal, "the heater's peak demand"},
      {"loss_kWh", "kWh", T::kReal, "heat gained by a chilled store (lost by a hot one)"},
      {"charged_kWh", "kWh", T::kReal, "what the store was charged with"},
      {"full_load_hours", "h", T::kReal, "the chiller's energy over its capacity"},
      {"chiller_electric_kWh", "kWh", T::kReal, "the chiller's electricity (duty over its cop)"},
      {"heater_electric_kWh", "kWh", T::kReal, "the heater's electricity (duty over its cop)"},
      {"peak_electric_kW", "kW", T::kReal, "the peak electric demand"},
      {"cost", "", T::kReal, "the tariff's energy and demand charges"},
      {"without_store_peak_chiller_kW", "kW", T::kReal, "the chiller's peak serving the load alone"},
      {"without_store_peak_heater_kW", "kW", T::kReal, "the heater's peak serving the load alone"},
      {"without_store_chiller_electric_kWh", "kWh", T::kReal, "its electricity, alone"},
      {"without_store_heater_electric_kWh", "kWh", T::kReal, "its electricity, alone"},
      {"without_store_peak_electric_kW", "kW", T::kReal, "the peak electric demand, alone"},
      {"without_store_cost", "", T::kReal, "the tariff's charges, alone"},
      {"capacity_kWh", "kWh", T::kReal, "V (e(design return) - e(supply)): the store's capacity"},
      {"spin_up_days", "days", T::kInteger, "days of a periodic start run before the run"},
      {"energy_in_kWh", "kWh", T::kReal, "a schedule's: the energy that entered, from the ambient"},
      {"energy_out_kWh", "kWh", T::kReal, "a schedule's: the energy that left, from the ambient"},
      {"content_change_kWh", "kWh", T::kReal, "a schedule's: the energy held more at the end"},
      {"peak_shaved_kW", "kW", T::kReal, "the peak load less the chiller's peak"},
      {"mean_figure_of_merit", "", T::kReal,
       "delivered before the limit over the capacity, the mean over the days that reached it"},
      {"min_figure_of_merit", "", T::kReal, "the least of those days' figures"},
      {"latest_limit_h", "h", T::kReal,
       "the latest time of day the outlet passed the supply limit, hours after midnight"},
      {"residual_kWh", "kWh", T::kReal,
       "the heat ledger's residual: in less out, lost and held more"},
      {"flags", "", T::kText, "space-separated: ledger, shortened, nonfinite"},
      {"status", "", T::kInteger, "0 ran; 2 refused"},
      {"reason", "", T::kText, "why a case was refused"},
      {"case_id", "", T::kText, "the first 12 hex digits of the case's identity"},
  };
  return columns;
}

// Works by plain substitution of phrases. With hot set, "the chiller's peak demand" becomes "the
// heater's peak demand"; without it, "the cooling (heat) the store delivered" becomes "the cooling
// the store delivered". Text holding none of the phrases comes back unchanged.
std::string meaningFor(const std::string& meaning, bool hot) {
  const std::pair<std::string, std::string> words[] = {
      {"the cooling (heat)", hot ? "the heat" : "the cooling"},
      {"heat gained by a chilled store (lost by a hot one)",
       hot ? "heat the store lost" : "heat the store gained"},
      {"chiller", hot ? "heater" : "chiller"},
  };
  std::string out = meaning;
  for (const auto& [from, to] : words) {
    // The search resumes after the inserted text. For a chilled store "chiller" is replaced by
    // itself, so searching again from the same place would never end.
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
      out.replace(at, from.size(), to);
    }
  }
  return out;
}

std::string unitOfColumn(const std::string& name) {
  for (const tssim::study::Column& c : operationColumns()) {
    // A known column answers even when its unit is empty, so "cost" gives "" here and never
    // reaches unitOfValue.
    if (c.name == name) return std::string(c.unit);
  }
  return unitOfValue(name);
}

// Judges by the first character alone: "-5.0" with "°C" gives "-5.0 °C" and a list opening with
// "[" gets its unit after the closing bracket, while "charged" stays as it is.
std::string withUnit(const std::string& value, const std::string& unit) {
  // A unit goes with a number or a list of them, not a word ("charged").
  const bool number = !value.empty() && (std::isdigit(static_cast<unsigned char>(value[0])) ||
                                         value[0] == '-' || value[0] == '+' || value[0] == '.' ||
                                         value[0] == '[');
  return number && !unit.empty() ? value + " " + unit : value;
}

OperationTable::OperationTable(std::vector<std::string> axisColumns,
                               std::vector<std::string> figureNames,
                               const std::vector<std::vector<std::string>>& axisValues) {
  // Runs before the names are moved into columns_ below, since textAxes_ needs its own copies. An
  // axis without an entry in axisValues, as with the default argument, is not marked as text.
  for (size_t i = 0; i < axisColumns.size() && i < axisValues.size(); ++i) {
    const auto& values = axisValues[i];
    // One value that is not a number makes the whole axis text: "500.0" beside "full_storage"
    // does, "500.0" beside "600.0" does not.
    if (!std::all_of(values.begin(), values.end(), [](const std::string& v) { return numberOf(v).has_value(); })) {
      textAxes_.push_back(axisColumns[i]);
    }
  }
  axisCount_ = axisColumns.size();
  figureCount_ = figureNames.size();
  columns_.emplace_back("case");
  for (std::string& c : axisColumns) columns_.push_back(std::move(c));
  for (std::string& f : figureNames) columns_.push_back(std::move(f));
  for (const char* c : {"flags", "status", "reason", "case_id"}) columns_.emplace_back(c);
}

bool OperationTable::isText(const std::string& name) const {
  return name == "flags" || name == "reason" || name == "case_id" ||
         std::find(textAxes_.begin(), textAxes_.end(), name) != textAxes_.end();
}

ConditionColumns OperationTable::conditionColumns() const {
  // The lambda keeps a pointer to this table, so the table must outlive the result and not be
  // moved while it is in use.
  return {columns_, [this](const std::string& name) { return isText(name); }};
}

// Where two columns share a name the first wins, and varied values stand before figures.
std::optional<size_t> OperationTable::columnOf(const std::string& name) const {
  const auto it = std::find(columns_.begin(), columns_.end(), name);
  if (it == columns_.end()) return std::nullopt;
  return static_cast<size_t>(it - columns_.begin());
}

// Gives 1 + axisCount_ + figureCount_ + 4 fields whatever the case holds: with 2 varied values and
// 3 figures that is 10, the first figure at index 3, as firstFigure says. Each level must be a
// valid index into its axis's values, as it is not checked here.
TableRow OperationTable::rowOf(const OperationCase& c, const OperationRow& row,
                               const std::vector<std::vector<std::string>>& axisValues) const {
  TableRow out;
  out.number = c.number;
  out.levels = c.levels;
  out.figures = row.figures;
  out.flags = row.flags;
  out.status = row.status;
  std::vector<std::string>& f = out.fields;
  f.push_back(std::to_string(c.number));
  for (size_t i = 0; i < axisCount_; ++i) {
    // A case with fewer levels than axes gets empty cells, which keeps the later fields under
    // their columns.
    f.push_back(i < c.levels.size() ? axisValues[i][static_cast<size_t>(c.levels[i])] : "");
  }
  for (size_t i = 0; i < figureCount_; ++i) {
    // A figure that is absent becomes an empty cell, distinct from a figure of zero, which is
    // written as a number.
    f.push_back(i < row.figures.size() && row.figures[i] ? shortestOf(*row.figures[i]) : "");
  }
  f.push_back(row.flags);
  f.push_back(std::to_string(row.status));
  f.push_back(row.reason);
  f.push_back(c.identity.substr(0, 12));
  return out;
}

// Quotes inside the text are doubled, so a, "b" is written as "a, ""b""". Empty text stays empty,
// without quotes.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

}  // namespace sweep::operations

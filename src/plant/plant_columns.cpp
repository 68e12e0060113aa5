// The plant's figures as its files name and give them: the store's words,
// days.csv's and months.csv's columns.

#include "tssim/plant.h"

namespace tssim {

// Builds a roll-up row in two halves, the column names and the values, each adding its optional
// columns under the same conditions and in the same order. A column added to one must go into the
// other at the same place. The source counts as a heater when it supplies above the design return
// temperature and as a chiller otherwise, equal temperatures included.
const char* plantSourceWord(const Plant& plant) {
  return plant.source.supplyTemp > plant.designReturnTemp ? "heater" : "chiller";
}

// With neither a cop nor a tariff a day row has 13 names and a month row 11; a cop adds two more
// and a tariff one.
std::vector<std::string> plantRollupNames(const Plant& p, bool days) {
  const std::string s = plantSourceWord(p);
  std::vector<std::string> n = {days ? "date" : "month", "load_kWh", "tank_kWh", s + "_kWh",
                                "unmet_kWh", "unmet_hours", "peak_" + s + "_kW", "peak_" + s + "_time"};
  if (days) n.emplace_back("limit_time");
  n.insert(n.end(), {"charged_kWh", "loss_kWh"});
  if (days) n.emplace_back("figure_of_merit");
  n.emplace_back("utilisation");
  if (p.source.cop) n.insert(n.end(), {s + "_electric_kWh", "peak_electric_kW"});
  if (p.tariff) n.emplace_back("cost");
  return n;
}

std::vector<PlantField> plantRollupFields(const Plant& p, const PlantRollup& r, bool days) {
  // An absent time still yields a field, an empty one, so the values after it stay under their own
  // names.
  const auto clock = [](const std::optional<double>& h) -> PlantField {
    if (h) return clockText(*h);
    return std::monostate{};
  };
  const auto number = [](const std::optional<double>& v) -> PlantField {
    if (v) return *v;
    return std::monostate{};
  };
  std::vector<PlantField> f = {days ? dateText(r.clockH) : monthText(r.clockH),
                                r.loadKWh, r.tankKWh, r.sourceKWh, r.unmetKWh, r.unmetHours,
                                r.peakSourceKW, clockText(r.peakSourceClockH)};
  if (days) f.push_back(clock(r.limitClockH));
  f.insert(f.end(), {r.chargedKWh, r.lossKWh});
  if (days) f.push_back(number(r.figureOfMerit));
  f.emplace_back(r.utilisation);
  if (p.source.cop) f.insert(f.end(), {r.electricKWh, r.peakElectricKW});
  if (p.tariff) f.emplace_back(r.cost);
  return f;
}

}  // namespace tssim

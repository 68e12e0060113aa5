/*
 * Builds a tssim::Plant from the [plant] table and then reads its load CSV. The two steps share
 * startClockH: readPlantTable() leaves it NaN when no start is given, and setClock() settles it
 * from the load's first time, so the table must be read before the load. readLoad() and
 * readLoadText() keep all rows in plant.load, while LoadFile checks them in one pass and then
 * hands them out one at a time. All three use the same layout and row check, so a load is accepted
 * or refused alike whichever way it is read.
 */
#include "operate_app/plant_file.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include "operate_app/timed_csv.h"
#include "operate_app/toml_fields.h"

namespace operate_app {
namespace {

// A load in hours starts here unless `start` says otherwise: a Monday's
// midnight in a year that is not a leap year.
constexpr const char* kDefaultStart = "2001-01-01T00:00";

// A missing key gives an empty list, while a key of the wrong kind is an error at its place in the
// file. The code relies on failAt() not returning, as the pointers it guards are used straight
// after.
std::vector<tssim::ClockWindow> windowsOf(const std::string& path, const toml::table& t,
                                          const char* key) {
  std::vector<tssim::ClockWindow> out;
  const toml::node* n = t.get(key);
  if (n == nullptr) return out;
  const toml::array* list = n->as_array();
  if (list == nullptr) failAt(path, n->source(), std::string(key) + " is a list of \"HH:MM-HH:MM\"");
  for (const toml::node& v : *list) {
    const auto text = v.value<std::string>();
    if (!text) failAt(path, v.source(), std::string(key) + " holds texts like \"Mon-Fri 22:00-06:00\"");
    // The parser's own reason becomes the message, placed at the entry that failed and not at the
    // whole list.
    std::string why;
    const auto w = tssim::parseClockWindow(*text, &why);
    if (!w) failAt(path, v.source(), why);
    out.push_back(*w);
  }
  return out;
}

// Keeps "not given" apart from any number, so no default stands in for a missing limit or cop.
std::optional<double> optionalNumber(const std::string& path, const toml::table& t,
                                     const char* key) {
  if (!t.contains(key)) return std::nullopt;
  return numberField(path, t, key);
}

// Serves the chiller and the heater alike, so both tables take the same fields. Which of the two
// it is gets checked against the return temperature by the caller.
void readSource(const std::string& path, const toml::table& c, tssim::PlantSource& s) {
  onlyKnownFields(path, c,
                  {"capacity_kW", "supply_temp_C", "cop", "charging_windows", "charged_margin_K",
                   "limit_kW", "peak_windows"});
  s.capacityKW = numberField(path, c, "capacity_kW");
  s.supplyTemp = numberField(path, c, "supply_temp_C");
  s.cop = optionalNumber(path, c, "cop");
  s.chargingWindows = windowsOf(path, c, "charging_windows");
  s.chargedMarginK = numberField(path, c, "charged_margin_K", 1.0);
  s.limitKW = optionalNumber(path, c, "limit_kW");
  s.peakWindows = windowsOf(path, c, "peak_windows");
}

// Without energy_price the list stays empty, and without a demand charge that charge is 0. Prices
// keep the order of the file.
tssim::PlantTariff readTariff(const std::string& path, const toml::table& t) {
  onlyKnownFields(path, t, {"energy_price", "demand_charge_per_kW"});
  tssim::PlantTariff tariff;
  tariff.demandChargePerKW = numberField(path, t, "demand_charge_per_kW", 0.0);
  if (const toml::node* n = t.get("energy_price")) {
    const toml::array* list = n->as_array();
    if (list == nullptr) {
      failAt(path, n->source(), "energy_price is a list of { windows = [...], per_kWh = ... }");
    }
    for (const toml::node& v : *list) {
      const toml::table* e = v.as_table();
      if (e == nullptr) failAt(path, v.source(), "an energy price is { windows, per_kWh }");
      onlyKnownFields(path, *e, {"windows", "per_kWh"});
      tariff.energyPrice.push_back({windowsOf(path, *e, "windows"), numberField(path, *e, "per_kWh")});
    }
  }
  return tariff;
}

}  // namespace

// op comes by value, is given the plant's steps, limit and start temperature, and is moved into
// the result at the end. loadPath and profileSeconds are results too; the load itself is not
// opened here.
tssim::Plant readPlantTable(const std::string& path, const toml::table& t, tssim::Operation op,
                            std::string& loadPath, double& profileSeconds) {
  onlyKnownFields(path, t,
                  {"load", "start", "strategy", "supply_limit_temp", "design_return_temp_C",
                   "max_flow_rate", "initial", "demand_interval_min", "step", "output_interval",
                   "profile_interval", "chiller", "heater", "tariff"});
  tssim::Plant p;
  const auto load = t["load"].value<std::string>();
  if (!load) failAt(path, t.source(), "[plant] needs load, the load's CSV");
  // A relative load is taken from the plant file's own directory: cases/a.toml with load.csv gives
  // cases/load.csv. An absolute load path replaces the directory.
  loadPath = (std::filesystem::path(path).parent_path() / *load).string();
  if (const toml::node* n = t.get("start")) {
    const auto text = n->value<std::string>();
    const auto clock = text ? tssim::clockHoursOf(*text) : std::nullopt;
    if (!clock) failAt(path, n->source(), "start is a clock time, \"2026-01-01T00:00\"");
    p.startClockH = *clock;
  } else {
    // NaN marks "not given" for setClock(), which tests it with isnan; a 0 here would pass for a
    // real start.
    p.startClockH = std::numeric_limits<double>::quiet_NaN();  // the load's, or the default
  }
  const std::string strategy = t["strategy"].value_or(std::string("full_storage"));
  if (strategy == "full_storage") {
    p.strategy = tssim::PlantStrategy::kFullStorage;
  } else if (strategy == "load_levelling") {
    p.strategy = tssim::PlantStrategy::kLoadLevelling;
  } else if (strategy == "demand_limit") {
    p.strategy = tssim::PlantStrategy::kDemandLimit;
  } else if (strategy == "chiller_priority") {
    p.strategy = tssim::PlantStrategy::kChillerPriority;
  } else {
    // The node exists here: a missing key would have taken the default, which the first branch
    // accepts.
    failAt(path, t["strategy"].node()->source(),
           "strategy is full_storage, load_levelling, demand_limit or chiller_priority");
  }
  p.supplyLimitTemp = numberField(path, t, "supply_limit_temp");
  p.designReturnTemp = numberField(path, t, "design_return_temp_C");
  p.maxFlowRate = optionalNumber(path, t, "max_flow_rate");
  // "charged", "periodic", "tank" ([tank]'s initial_temp or profile), or a
  // temperature (°C) the whole tank starts at.
  const std::string initial = t["initial"].value_or(std::string("charged"));
  std::optional<double> initialTemp;
  // The number is tested first because the text read above falls back to "charged" for a number,
  // and the next branch would then take it.
  if (const toml::node* n = t.get("initial"); n != nullptr && n->is_number()) {
    initialTemp = n->value<double>();
    p.initial = tssim::PlantInitial::kTank;
  } else if (initial == "charged") {
    p.initial = tssim::PlantInitial::kCharged;
  } else if (initial == "periodic") {
    p.initial = tssim::PlantInitial::kPeriodic;
  } else if (initial == "tank") {
    p.initial = tssim::PlantInitial::kTank;
  } else {
    failAt(path, t["initial"].node()->source(),
           "initial is \"charged\", \"periodic\", \"tank\" ([tank]'s initial_temp) or a "
           "temperature in °C");
  }
  p.demandIntervalMinutes = numberField(path, t, "demand_interval_min", 15.0);
  op.stepSeconds = numberField(path, t, "step", 60.0);
  op.outputSeconds = numberField(path, t, "output_interval", 600.0);
  profileSeconds = numberField(path, t, "profile_interval", 3600.0);
  const toml::table* chiller = t["chiller"].as_table();
  const toml::table* heater = t["heater"].as_table();
  // Both sides are equal when neither table is given or when both are, so exactly one gets
  // through.
  if ((chiller == nullptr) == (heater == nullptr)) {
    failAt(path, t.source(), "[plant] needs [plant.chiller] (a chilled store) or [plant.heater] (a hot one)");
  }
  readSource(path, chiller != nullptr ? *chiller : *heater, p.source);
  // The temperatures say which kind of store it is, and the table's name must agree: a supply of 5
  // °C with a return of 14 °C is a chilled store, 60 °C with 40 °C a hot one.
  const bool hot = p.source.supplyTemp > p.designReturnTemp;
  if (chiller != nullptr && hot) {
    failAt(path, chiller->source(),
           "a chiller supplies below the design return temperature ([plant.heater] for a hot store)");
  }
  if (heater != nullptr && !hot) {
    failAt(path, heater->source(),
           "a heater supplies above the design return temperature ([plant.chiller] for a chilled store)");
  }
  if (const toml::table* tariff = t["tariff"].as_table()) p.tariff = readTariff(path, *tariff);
  // The operation carries its own copy of the limit, set here so that the two agree.
  op.supplyLimitTemp = p.supplyLimitTemp;
  // A temperature given as a number clears [tank]'s profile, so that the whole tank starts at the
  // one value. "tank" leaves [tank]'s settings alone, and the other two start from the supply
  // temperature.
  if (initialTemp) {
    op.tank.initialProfile.clear();
    op.tank.initialTemp = *initialTemp;
  } else if (p.initial != tssim::PlantInitial::kTank) {
    op.tank.initialTemp = p.source.supplyTemp;
  }
  p.operation = std::move(op);
  return p;
}

namespace {

TimedTableLayout loadLayout() {
  TimedTableLayout layout;
  // loadRowOf() reads the values by position, so the order here must match its indexes 0, 1 and 2.
  // The ambient column may be missing.
  layout.columns = {{"load_kW", true}, {"return_temp_C", true}, {"ambient_temp_C", false}};
  layout.maxRows = 100'000'000;  // some 190 years of minutes
  return layout;
}

tssim::LoadRow loadRowOf(const TimedTable& table, const TimedRow& r) {
  tssim::LoadRow row;
  row.timeH = r.timeH;
  row.loadKW = r.values[0];
  row.returnTemp = r.values[1];
  // NaN stands for no ambient value; the row's field is then left as it was made.
  if (!std::isnan(r.values[2])) row.ambientTemp = r.values[2];
  if (row.loadKW < 0) throw table.errorAt(r, 0, "a load is 0 or more kW");
  return row;
}

// The plant's clock from the table's first time.
void setClock(const TimedTable& table, tssim::Plant& plant) {
  // A load in hours takes the given start or the default; a load in clock times brings its own
  // start and refuses a given one.
  const TimedTableShape& shape = table.shape();
  const bool startGiven = !std::isnan(plant.startClockH);
  if (shape.form == TimeForm::kHours && !startGiven) {
    plant.startClockH = *tssim::clockHoursOf(kDefaultStart);
  }
  if (shape.form != TimeForm::kHours && startGiven) {
    throw OperationError(table.name() +
                         ": the load's times are clock times, and [plant]'s start is for a load "
                         "in hours: give one or the other");
  }
  if (shape.form != TimeForm::kHours) {
    // Clock times: the first row's is the start (an offset is the
    // building's clock's own: the clock as written).
    // The first time as written, without its offset or its second's fraction.
    std::string first = shape.start;
    // The search begins at position 11, past the "T", so the date's hyphens are not taken for an
    // offset's sign. "2026-01-01T00:00:00.5+02:00" loses "+02:00" here and ".5" below, leaving
    // "2026-01-01T00:00:00".
    const size_t offset = first.find_first_of("Z+-", 11);
    if (offset != std::string::npos) first.resize(offset);
    if (const size_t dot = first.find('.'); dot != std::string::npos) first.resize(dot);
    const auto clock = tssim::clockHoursOf(first);
    if (!clock) throw OperationError(table.name() + ": the first time '" + shape.start + "' is no clock time");
    // From here the start counts as given, so a plant that is to read another load in clock times
    // needs its startClockH put back to NaN first.
    plant.startClockH = *clock;
  }
}

// The clock comes first, so a conflict over the start is refused before any row is read. Earlier
// rows are dropped, and the shape's row count sizes the vector once.
void fill(TimedTable& table, tssim::Plant& plant) {
  setClock(table, plant);
  plant.load.clear();
  plant.load.reserve(static_cast<size_t>(table.shape().rows));
  for (TimedRow r; table.next(r);) plant.load.push_back(loadRowOf(table, r));
}

}  // namespace

void readLoad(const std::string& path, tssim::Plant& plant) {
  TimedTable table = TimedTable::openFile(path, loadLayout());
  fill(table, plant);
}

void readLoadText(const std::string& name, std::string text, tssim::Plant& plant) {
  TimedTable table = TimedTable::fromText(name, std::move(text), loadLayout());
  fill(table, plant);
}

// Runs through the whole load once and drops the rows, so a bad one is reported before a run
// begins and not midway. plant.load is left empty, as the rows come from next().
LoadFile LoadFile::open(const std::string& path, tssim::Plant& plant) {
  TimedTable table = TimedTable::openFile(path, loadLayout());
  setClock(table, plant);
  plant.load.clear();
  for (TimedRow r; table.next(r);) loadRowOf(table, r);  // the rows' own checks
  // Without this the first next() would find the table at its end.
  table.rewind();
  return LoadFile(std::move(table));
}

// At the end of the table this returns false and leaves the caller's row unchanged. The row check
// runs again here, on the same rows that open() went through.
bool LoadFile::next(tssim::LoadRow& row) {
  if (!table_.next(row_)) return false;
  row = loadRowOf(table_, row_);
  return true;
}

}  // namespace operate_app

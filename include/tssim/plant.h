#pragma once
// A tank in its plant: a building's load (kW and its return temperature
// over time), a chiller (a heater for a hot store) and the strategy that
// shares the load between them and the tank. Every step the plant decides
// what the chiller gives directly and what flow the tank carries; the
// operation model's column (tssim/operate.h) carries it. The answers are
// the designer's: cooling delivered, charged, unmet, the chiller's peak
// demand, by step, by day, by month and in sum. A value in, values out: no
// I/O, nothing shared between calls. See doc/operation.md.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tssim/operate.h"

namespace tssim {

// A window of the building's clock: from `startMinute` to `endMinute` of the
// day (past midnight where the end is not after the start), on the days of
// `days` (bit 0 Monday .. bit 6 Sunday; a window past midnight belongs to
// the day it begins on).
struct ClockWindow {
  uint8_t days = 0x7f;
  int startMinute = 0, endMinute = 0;
};

// "22:00-06:00", "Mon-Fri 22:00-06:00", "Sat,Sun 00:00-24:00"; nothing for
// anything else, `why` saying what was wrong.
std::optional<ClockWindow> parseClockWindow(std::string_view text, std::string* why);
// Whether a clock time (hours since 1970-01-01 00:00 of the building's
// clock) falls in any of the windows.
bool inWindows(const std::vector<ClockWindow>& windows, double clockH);
// Hours since 1970-01-01 00:00 of "YYYY-MM-DD[THH:MM[:SS]]"; nothing otherwise.
std::optional<double> clockHoursOf(std::string_view iso);
// "YYYY-MM-DDTHH:MM" (":SS" where the seconds are not 0) of a clock time;
// the date alone, "YYYY-MM-DD"; the month, "YYYY-MM".
std::string clockText(double clockH);
std::string dateText(double clockH);
std::string monthText(double clockH);

enum class PlantStrategy : uint8_t { kFullStorage, kLoadLevelling, kDemandLimit, kChillerPriority };
enum class PlantInitial : uint8_t { kCharged, kPeriodic, kTank };

// From `timeH` to the next row's time, the building's load and the
// temperature its water returns at; the ambient temperature where given.
struct LoadRow {
  double timeH = 0;
  double loadKW = 0;
  double returnTemp = 0;
  std::optional<double> ambientTemp;
};

// The chiller (the heater of a hot store: its supply temperature above the
// design return).
struct PlantSource {
  double capacityKW = 0;
  double supplyTemp = 0;      // °C it leaves at
  std::optional<double> cop;  // electricity = duty / cop
  std::vector<ClockWindow> chargingWindows;
  double chargedMarginK = 1.0;       // charged when the charging end's water is this near supplyTemp
  std::optional<double> limitKW;     // demand_limit: its cap within peakWindows
  std::vector<ClockWindow> peakWindows;
};

struct EnergyPrice {
  std::vector<ClockWindow> windows;  // none: at any time
  double perKWh = 0;
};
struct PlantTariff {
  std::vector<EnergyPrice> energyPrice;  // the first whose windows hold the time
  double demandChargePerKW = 0;          // a month, on its peak electric demand
};

struct Plant {
  // The tank, its two ports, the step, the output interval and the inlet's
  // mixing; the schedule is not used.
  Operation operation;
  std::vector<LoadRow> load;  // from time 0, increasing; the last row's time ends the run
                              // (or a LoadSource given to runPlant)
  double startClockH = 0;     // the building's clock at time 0 (clockHoursOf)
  PlantStrategy strategy = PlantStrategy::kFullStorage;
  double supplyLimitTemp = 0;    // °C: the tank serves while its outlet is at or below it
  double designReturnTemp = 0;   // °C the capacity and the charge are counted to
  std::optional<double> maxFlowRate;  // m³/h through the tank
  PlantInitial initial = PlantInitial::kCharged;
  double demandIntervalMinutes = 15;  // peaks are of means over this interval
  PlantSource source;
  std::optional<PlantTariff> tariff;
};

// The plant at an output time; the kW are means over the interval ending
// here (0 at time 0), so their integrals are the totals.
struct PlantSample {
  OperationSample tank;
  double clockH = 0;
  double loadKW = 0, tankKW = 0, sourceKW = 0, unmetKW = 0, surplusKW = 0;
  double storedKWh = 0, stateOfCharge = 0;
};

// A day's (or a month's) figures.
struct PlantRollup {
  double clockH = 0;  // its first moment
  double loadKWh = 0, tankKWh = 0, sourceKWh = 0, unmetKWh = 0, unmetHours = 0;
  double peakSourceKW = 0, peakSourceClockH = 0;
  std::optional<double> limitClockH;     // when the outlet passed the supply limit
  std::optional<double> limitH;          // the same in hours from the run's start
  double chargedKWh = 0, lossKWh = 0;    // loss: gained by a chilled store, lost by a hot one
  double deliveredBeforeLimitKWh = 0;
  std::optional<double> figureOfMerit;   // delivered before the limit / capacity, on days that reached it
  double utilisation = 0;                // delivered / capacity
  double electricKWh = 0, peakElectricKW = 0, cost = 0;
};

struct PlantSummary {
  bool hot = false;  // a hot store: its words are heating, the heater's
  bool electric = false, priced = false;
  double capacityKWh = 0;
  double loadKWh = 0, tankKWh = 0, sourceKWh = 0, unmetKWh = 0, unmetHours = 0;
  double peakLoadKW = 0, peakSourceKW = 0, lossKWh = 0, chargedKWh = 0, fullLoadHours = 0;
  double electricKWh = 0, peakElectricKW = 0, cost = 0;
  // The source alone serving the load, up to its capacity.
  double aloneElectricKWh = 0, alonePeakElectricKW = 0, aloneCost = 0, alonePeakSourceKW = 0;
  int spinUpDays = 0;  // the first day repeated before the run (initial = periodic)
  // summary.json's names and values in its order, in the store's words.
  std::vector<std::pair<std::string, double>> figures() const;
};

struct PlantResult {
  OperationResult operation;  // the ledger and the periods; a refusal
  std::vector<PlantRollup> days, months;
  PlantSummary summary;
};

// The store's source in its words: "chiller", or "heater" for a hot store.
const char* plantSourceWord(const Plant& plant);
// days.csv's (or months.csv's) column names, and a day's (month's) fields:
// nothing, a number, or a text (a date, a clock time), as tssim-operate
// writes them and Python gives them.
using PlantField = std::variant<std::monostate, double, std::string>;
std::vector<std::string> plantRollupNames(const Plant& plant, bool days);
std::vector<PlantField> plantRollupFields(const Plant& plant, const PlantRollup& r, bool days);

using PlantSampleSink = std::function<void(const PlantSample&)>;

// A load given row by row rather than held (a file read as the clock
// reaches its rows): the plant reads it from its start more than once (to
// check every row before anything runs; for the days' means of
// load_levelling; for each day of a periodic spin-up; to run), so memory
// does not grow with its length. `next` may throw where its input fails;
// the exception passes out of runPlant().
class LoadSource {
 public:
  virtual ~LoadSource() = default;
  virtual void rewind() = 0;            // back before the first row
  virtual bool next(LoadRow& row) = 0;  // the next row; false after the last
};

// The setting a refusal of a plant's own values is about (its tank's are
// settingRefusalOf(plant.operation)'s), for a reader of a file to say where
// the value stands.
enum class PlantSetting {
  kPorts,
  kPortHeights,
  kCapacity,
  kSupplyTemp,
  kDesignReturnTemp,
  kSupplyLimitTemp,
  kMaxFlowRate,
  kChargedMargin,
  kCop,
  kLimit,
  kPeakWindows,
  kDemandInterval,
  kStart,
};
struct PlantSettingRefusal {
  std::string reason;  // as runPlant refuses it
  PlantSetting setting;
};
// The first refusal of the plant's own values, in the order runPlant checks
// them, with the setting it is about; or nothing.
std::optional<PlantSettingRefusal> plantSettingRefusalOf(const Plant& plant);

// Runs the plant; `each` gets every sample as it is made, and `periods`,
// where given, every period as it closes (then none is held in the
// result). Refuses (in operation.refusal) what cannot run, with the reason.
PlantResult runPlant(const Plant& plant, const PlantSampleSink& each,
                     const PeriodSink& periods = PeriodSink());
// The same, asking `stop` before every step (a Ctrl-C heard by the caller):
// where it is true the run ends there, `operation.stopped` set and the
// figures as far as it got.
PlantResult runPlant(const Plant& plant, const PlantSampleSink& each, const PeriodSink& periods,
                     const std::atomic<bool>& stop);
// The same over `load`, whatever `plant.load` holds.
PlantResult runPlant(const Plant& plant, LoadSource& load, const PlantSampleSink& each,
                     const PeriodSink& periods, const std::atomic<bool>& stop);

struct PlantRun {
  PlantResult result;
  std::vector<PlantSample> samples;
};
PlantRun runPlant(const Plant& plant);

}  // namespace tssim

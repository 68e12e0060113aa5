#pragma once
// A tank in operation: a finite-volume column of water driven by a schedule
// of flows and inlet temperatures through ports at any height, with the
// inlet's mixing zone from the Archimedes number, buoyancy, heat loss to the
// surroundings and diffusion, over days or years. A value in, values out:
// no I/O, nothing shared between calls, so many operations run at once.
//
// Every change of heat is a flux between two cells, a port or the
// surroundings, so what came in less what went out and was lost is what the
// tank holds more, to rounding. Heat is kept as energy, e(T) = ∫ ρ c dT per
// cubic metre from the ambient temperature (ρ the project's density of
// water, c the IAPWS-95 heat capacity, design_figures.h), and a cell's
// temperature is the one its energy has. See doc/operation.md.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tssim {

enum class PortShape : uint8_t { kPipe, kWeir };

// How the water entering at a port at an end of the tank mixes with what it
// meets (doc/operation.md):
//   kPenetration: the jet reaches as far as its penetration against the
//     water it meets at each depth (a negatively buoyant jet's, the seed's
//     start term for a uniform tank), at most as far as against the tank's
//     far water, and no further: water of its own density lets it through,
//     a stable density step stops it; the zone erodes the interface beyond
//     it at the seed's 0.4 of the depth a turnover while no step stands
//     there;
//   kGrowing: the seed's correlation, its start term against the water at
//     the port when the flow began, growing 0.4 of the depth a turnover;
//   kNone: no zone (for exact cases).
enum class InletMixing : uint8_t { kPenetration, kGrowing, kNone };

struct OperationPort {
  std::string name;   // "top", "bottom", or a [[port]]'s own
  double height = 0;  // m above the bottom: 0 the bottom, the water depth the top
  PortShape shape = PortShape::kPipe;
  double size = 0;       // m: a pipe's diameter, a weir's height
  double weirWidth = 0;  // m, a weir's
};

struct OperationTank {
  double volume = 0;                   // m³
  double depth = 0;                    // m
  int nodes = 0;                       // cells, 3 to 10000
  double diffusivity = 0;              // m²/h, effective
  double initialTemp = 0;              // °C, when no profile is given
  std::vector<double> initialProfile;  // °C from the top down, one per node; or empty
  double sideLoss = 0;                 // W/(m² K) through the side wall
  double topLoss = 0;                  // W/(m² K) through the top
  double bottomLoss = 0;               // W/(m² K) through the bottom
  double ambientTemp = 0;              // °C
};

// One row of a schedule: from `timeH` to the next row's time, every port's
// flow (m³/h, positive where water enters) and the temperature of the water
// that enters there. The flows sum to zero: the tank stays full.
struct ScheduleRow {
  double timeH = 0;
  std::vector<double> flow;       // one per port
  std::vector<double> inletTemp;  // one per port, °C
};

struct Operation {
  OperationTank tank;
  std::vector<OperationPort> ports;  // the two-port form: "top" then "bottom"
  // The rows, their times increasing; the last row's time ends the run.
  std::vector<ScheduleRow> schedule;
  double stepSeconds = 60;                // the longest model step
  double outputSeconds = 600;             // between the series' rows
  std::optional<double> supplyLimitTemp;  // °C: the seed's figures of each period
  // The inlet's mixing zone at a port at an end of the tank: `mixing` for
  // every port that names none; `inletMixing = false` is kNone everywhere
  // (the earlier form, kept).
  bool inletMixing = true;
  InletMixing mixing = InletMixing::kPenetration;
  // Each port's own, where it names one: empty, or one per port (none: the
  // tank's `mixing`).
  std::vector<std::optional<InletMixing>> portMixing;
};

// The tank at one output time.
struct OperationSample {
  double timeH = 0;
  double flowRate = 0;    // m³/h through the two-port tank (top in positive); the sum
                          // of what enters otherwise
  double inletTemp = 0;   // °C of what enters, flow-weighted; the last when none does
  double outletTemp = 0;  // °C of what leaves, flow-weighted; the outlet cell's when none does
  double topTemp = 0, bottomTemp = 0, meanTemp = 0;  // °C (the mean of the cells)
  double energyKWh = 0;                              // above the ambient temperature
  double lossKW = 0;                                 // to the surroundings, at that moment
  std::optional<double> mix;    // MIX number; none for a tank uniform within 1e-6 K
  double thermoclineM = 0;      // between 10 % and 90 % of the profile's span
  double exergyKWh = 0;         // relative to the ambient
  std::vector<double> profile;  // °C of every cell, from the top down
};

// A period of one direction: charging (water enters at the top... or at any
// port above the one it leaves by: flow down), discharging (up) or standing.
struct OperationPeriod {
  double startH = 0, endH = 0;
  int direction = 0;  // +1 down (the two-port tank's positive flow), -1 up, 0 standing
  double energyInKWh = 0, energyOutKWh = 0, lossKWh = 0;
  // Discharged (or charged) energy over what the tank would give fully
  // stratified: the volume through times the span between the period's
  // inlet and the tank's temperature at its outlet when it began; none when
  // standing or without a span.
  std::optional<double> figureOfMerit;
  // With a supply limit: the time the outlet passed it (interpolated within
  // the step), and the seed's figures of the period, theta from the outlet
  // temperature at the period's start to its first inlet temperature, every
  // theta held to [0, 1]: Etas the cells' mean theta then, Qs that plus the
  // outflow's theta until then over the volume, at most 1.
  std::optional<double> limitH;
  std::optional<double> qs, etas;
  // With a supply limit: the energy delivered (charged) before the outlet
  // passed it, |Σ q (e_out - e_in)| with e_in of the period's first inlet
  // temperature, and that over the whole volume at the period's span (the
  // outlet's temperature at its start to its first inlet temperature): the
  // cycle figure of merit. The whole period's where the limit was not passed.
  std::optional<double> deliveredBeforeLimitKWh, cycleFigureOfMerit;
  // The inlet's densimetric Froude and Reynolds numbers at the port with the
  // largest inflow of the period, against that port's water at the period's
  // start; none when standing or without a density difference (Froude).
  std::optional<double> froude, reynolds;
};

struct OperationLedger {
  double energyInKWh = 0;
  double energyOutKWh = 0;
  double lossKWh = 0;           // positive where heat leaves
  double contentChangeKWh = 0;  // the energy held at the end less at the start
  double residualKWh() const { return ((energyInKWh - energyOutKWh) - lossKWh) - contentChangeKWh; }
  int64_t steps = 0;              // the model's steps
  int64_t shortenedSteps = 0;     // of them, those whose advection took sub-steps for stability
  int64_t advectionSubsteps = 0;  // the advection's steps in all
};

struct OperationResult {
  std::vector<OperationPeriod> periods;
  OperationLedger ledger;
  std::optional<std::string> refusal;  // why it could not run; nothing else is set then
  // Why a run that began did not finish: its state turned non-finite or left
  // the span of its initial, inlet and ambient temperatures (a fault, not a
  // figure). The periods and ledger are then those up to that step.
  std::optional<std::string> failure;
  bool stopped = false;  // ended early at a stop request: the figures are as far as it got
};

// Samples as they are made (time 0 first), for callers that write them out
// rather than keep them: memory then does not grow with the schedule.
using SampleSink = std::function<void(const OperationSample&)>;

// The version of the operation model's scheme: raised whenever a change
// alters any result's bits, so that a study never reuses a run of another.
inline constexpr int kOperationModelVersion = 11;

// Why the operation cannot run (what operate() refuses it for: its tank,
// ports and steps, and the schedule's rows where it holds them), or nothing.
std::optional<std::string> refusalOf(const Operation& operation);

// The setting a refusal of the tank, its ports or its steps is about, for a
// reader of a file to say where the value stands.
enum class OperationSetting {
  kVolume,
  kDepth,
  kNodes,
  kDiffusivity,
  kSideLoss,
  kTopLoss,
  kBottomLoss,
  kAmbientTemp,
  kInitialTemp,
  kInitialProfile,  // `index` the temperature
  kPorts,
  kPortMixing,
  kPortHeight,  // `index` the port, as for the two below
  kPortSize,
  kWeirWidth,
  kStep,
  kOutputInterval,
  kSupplyLimitTemp,
};
struct SettingRefusal {
  std::string reason;  // as refusalOf() says it
  OperationSetting setting;
  size_t index = 0;
};
// The first of the settings' refusals (refusalOf() without the schedule),
// with the setting it is about; or nothing.
std::optional<SettingRefusal> settingRefusalOf(const Operation& operation);

// Runs the operation; `each` gets every sample. Checks what the model needs
// (positive sizes, a schedule that goes forward, flows that sum to zero...)
// and refuses with the reason.
OperationResult operate(const Operation& operation, const SampleSink& each);
// The same, ending within a step once `stop` is true (a Ctrl-C heard by the
// caller): `stopped` is then set.
OperationResult operate(const Operation& operation, const SampleSink& each,
                        const std::atomic<bool>& stop);

// A schedule given row by row rather than held (a file read as the clock
// reaches its rows): the model reads it twice, first to check every row
// before anything runs, then to run. `next` may throw where its input
// fails; the exception passes out of operate().
class ScheduleSource {
 public:
  virtual ~ScheduleSource() = default;
  virtual void rewind() = 0;                // back before the first row
  virtual bool next(ScheduleRow& row) = 0;  // the next row; false after the last
};

// The same over `schedule`, whatever `operation.schedule` holds; memory does
// not grow with the schedule's length.
OperationResult operate(const Operation& operation, ScheduleSource& schedule,
                        const SampleSink& each);
OperationResult operate(const Operation& operation, ScheduleSource& schedule,
                        const SampleSink& each, const std::atomic<bool>& stop);

// Deprecated: the stop is the std::atomic<bool> above, set from wherever the
// request is heard (a signal handler, another thread). This older form asks
// `stopRequested` before the first step and at least every 1000 steps
// after: where it answers true the run ends there, `stopped` set.
using StopRequest = std::function<bool()>;
[[deprecated(
    "give the run a std::atomic<bool> stop and set it where the request is heard")]] OperationResult
operate(const Operation& operation, const SampleSink& each, const StopRequest& stopRequested);

// The most steps (or samples) a run may take: more is refused before it
// begins, with the figure.
constexpr double kMostOperationSteps = 1e9;

// Periods as they close, for callers that write them out rather than keep
// them: given one, `periods` stays empty, and memory does not grow with
// their number (a schedule that turns every row has as many as rows).
using PeriodSink = std::function<void(const OperationPeriod&)>;
OperationResult operate(const Operation& operation, ScheduleSource& schedule,
                        const SampleSink& each, const std::atomic<bool>& stop,
                        const PeriodSink& periods);

// The same, keeping the samples.
struct OperationRun {
  OperationResult result;
  std::vector<OperationSample> samples;
};
OperationRun operate(const Operation& operation);
OperationRun operate(const Operation& operation, const std::atomic<bool>& stop);

// The specific energy of water at t °C above the ambient `ambient`, J/m³:
// ∫ ρ c dT, the tank's own measure of heat; and its inverse.
double waterEnergy(double t, double ambient);
double waterTemperature(double energy, double ambient);

}  // namespace tssim

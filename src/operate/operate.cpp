// The operation model's run: the schedule stepped through, the samples and
// the periods. The column's physics is in column.cpp, the figures of a
// profile in profile_figures.cpp.

#include "tssim/operate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>
#include <string>

#include "operate/column.h"
#include "operate/profile_figures.h"
#include "operate/water_energy.h"
#include "tssim/exact_math.h"

namespace tssim {
namespace {

using operation::Column;

constexpr double kSecondsPerHour = 3600.0;
constexpr double kJoulesPerKWh = 3.6e6;

// The plausible range of each value (doc/operation.md's table): what is
// outside is refused before anything runs, with the range.
struct Range {
  double lo, hi;
  bool holds(double v) const { return std::isfinite(v) && v >= lo && v <= hi; }
};
constexpr Range kVolume{0.01, 1e7};             // m³
constexpr Range kDepth{0.1, 200};               // m
constexpr Range kDiffusivity{0, 10};            // m²/h, effective
constexpr Range kLossCoefficient{0, 100};       // W/(m² K)
constexpr Range kTemperature{-10, 110};         // °C
constexpr Range kPortSize{0.001, 100};          // m: a pipe's diameter, a weir's height
constexpr Range kWeirWidth{0.001, 10000};       // m
constexpr Range kStep{0.001, 86400};            // s
constexpr Range kOutputInterval{0.001, 3.2e7};  // s (a year)
constexpr Range kFlow{-1e6, 1e6};               // m³/h

bool plausible(double temp) {
  return kTemperature.holds(temp) && temp != -10 && temp != 110;
}

std::string rangeText(const Range& r) {
  const auto text = [](double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return std::string(buffer);
  };
  return text(r.lo) + " to " + text(r.hi);
}

// What must hold of the tank, its ports and steps before anything runs;
// the reason and the setting otherwise.
std::optional<SettingRefusal> settingFaultOf(const Operation& op) {
  using S = OperationSetting;
  const OperationTank& t = op.tank;
  const auto refuse = [](S setting, std::string reason, size_t index = 0) {
    return std::optional<SettingRefusal>(SettingRefusal{std::move(reason), setting, index});
  };
  const auto outside = [](const std::string& what, const Range& r, const std::string& unit) {
    return what + " must be from " + rangeText(r) + " " + unit;
  };
  if (!kVolume.holds(t.volume))
    return refuse(S::kVolume, outside("the tank volume", kVolume, "m³"));
  if (!kDepth.holds(t.depth)) return refuse(S::kDepth, outside("the water depth", kDepth, "m"));
  if (t.nodes < 3 || t.nodes > 10000) return refuse(S::kNodes, "nodes must be from 3 to 10000");
  if (!kDiffusivity.holds(t.diffusivity)) {
    return refuse(S::kDiffusivity, outside("the diffusivity", kDiffusivity, "m²/h (effective)"));
  }
  for (const auto& [u, setting] :
       {std::pair{t.sideLoss, S::kSideLoss}, std::pair{t.topLoss, S::kTopLoss},
        std::pair{t.bottomLoss, S::kBottomLoss}}) {
    if (!kLossCoefficient.holds(u)) {
      return refuse(setting, outside("a loss coefficient", kLossCoefficient, "W/(m² K)"));
    }
  }
  if (!plausible(t.ambientTemp)) {
    return refuse(S::kAmbientTemp, "the ambient temperature must be between -10 and 110 °C");
  }
  if (t.initialProfile.empty()) {
    if (!plausible(t.initialTemp)) {
      return refuse(S::kInitialTemp, "the initial temperature must be between -10 and 110 °C");
    }
  } else {
    if (static_cast<int>(t.initialProfile.size()) != t.nodes) {
      return refuse(S::kInitialProfile,
                    "initial_profile has " + std::to_string(t.initialProfile.size()) +
                        " temperatures for " + std::to_string(t.nodes) + " nodes");
    }
    for (size_t i = 0; i < t.initialProfile.size(); ++i) {
      if (!plausible(t.initialProfile[i])) {
        return refuse(S::kInitialProfile,
                      "initial_profile holds a temperature outside -10 to 110 °C", i);
      }
    }
  }
  if (op.ports.size() < 2) return refuse(S::kPorts, "a tank needs two ports or more");
  if (!op.portMixing.empty() && op.portMixing.size() != op.ports.size()) {
    return refuse(S::kPortMixing, "the ports' inlet mixing names one per port, or none");
  }
  for (size_t i = 0; i < op.ports.size(); ++i) {
    const OperationPort& p = op.ports[i];
    if (!(p.height >= 0 && p.height <= t.depth)) {
      return refuse(S::kPortHeight, "port " + p.name + " stands outside the water (0 to the depth)",
                    i);
    }
    if (!kPortSize.holds(p.size)) {
      return refuse(S::kPortSize, outside("port " + p.name + "'s inlet size", kPortSize, "m"), i);
    }
    if (p.shape == PortShape::kWeir && !kWeirWidth.holds(p.weirWidth)) {
      return refuse(S::kWeirWidth,
                    outside("port " + p.name + " is a weir: its width", kWeirWidth, "m"), i);
    }
  }
  if (!kStep.holds(op.stepSeconds)) return refuse(S::kStep, outside("the step", kStep, "s"));
  if (!kOutputInterval.holds(op.outputSeconds)) {
    return refuse(S::kOutputInterval, outside("the output interval", kOutputInterval, "s"));
  }
  if (op.supplyLimitTemp && !kTemperature.holds(*op.supplyLimitTemp)) {
    return refuse(S::kSupplyLimitTemp, "the supply limit must be between -10 and 110 °C");
  }
  return std::nullopt;
}

std::optional<std::string> settingsRefusalOf(const Operation& op) {
  if (auto fault = settingFaultOf(op)) return std::move(fault->reason);
  return std::nullopt;
}

// What must hold of row `i` (from 0), `before` the one before it.
std::optional<std::string> rowRefusalOf(const Operation& op, const ScheduleRow& r, size_t i,
                                        const ScheduleRow* before) {
  const OperationTank& t = op.tank;
  if (i == 0 && r.timeH != 0) return "the schedule must start at time 0";
  // (The row's name made only for a refusal: the check runs every row.)
  const auto row = [i] { return "schedule row " + std::to_string(i + 1); };
  if (r.flow.size() != op.ports.size() || r.inletTemp.size() != op.ports.size()) {
    return row() + " has not one flow and one inlet temperature per port";
  }
  if (!std::isfinite(r.timeH)) return row() + ": its time is not a number";
  if (before != nullptr && !(r.timeH > before->timeH))
    return row() + ": its time does not go forward";
  double sum = 0, largest = 0;
  for (size_t p = 0; p < r.flow.size(); ++p) {
    if (!std::isfinite(r.flow[p])) return row() + ": a flow is not a number";
    if (r.flow[p] > 0 && !plausible(r.inletTemp[p])) {
      return row() + ": an inlet temperature outside -10 to 110 °C";
    }
    sum += r.flow[p];
    largest = std::max(largest, std::fabs(r.flow[p]));
    // A flow that passes the whole tank within one step is no schedule.
    if (std::fabs(r.flow[p]) / kSecondsPerHour * op.stepSeconds >= t.volume) {
      return row() + ": a flow of " + std::to_string(r.flow[p]) +
             " m³/h passes the whole tank within one step";
    }
    if (!kFlow.holds(r.flow[p])) return row() + ": a flow must be from " + rangeText(kFlow) + " m³/h";
  }
  if (std::fabs(sum) > 1e-9 * std::max(1.0, largest)) {
    return row() + ": the flows in and out do not balance (the tank stays full)";
  }
  return std::nullopt;
}

// What the whole schedule costs, counted before anything runs (in double:
// no conversion can overflow): the steps (the rows' lengths over the step,
// and the samples, each of which may split one) and the samples; the
// refusal where either would pass kMostOperationSteps.
struct RunSize {
  double steps = 0, endH = 0;
  void addRow(const Operation& op, const ScheduleRow& r, const ScheduleRow* before) {
    if (before != nullptr) {
      steps += std::ceil((r.timeH - before->timeH) * kSecondsPerHour / op.stepSeconds);
    }
    endH = r.timeH;
  }
  std::optional<std::string> refusal(const Operation& op) const {
    const double samples = endH * kSecondsPerHour / op.outputSeconds + 1;
    char figure[64];
    if (samples > kMostOperationSteps) {
      std::snprintf(figure, sizeof figure, "%.3g", samples);
      return std::string("the run would write ") + figure +
             " samples (output_interval against the schedule's length), more than 1e9";
    }
    if (steps + samples > kMostOperationSteps) {
      std::snprintf(figure, sizeof figure, "%.3g", steps + samples);
      return std::string("the run would take ") + figure +
             " steps (the step against the schedule's length), more than 1e9";
    }
    return std::nullopt;
  }
};

// The lowest and highest temperature the run may hold: its initial, inlet
// and ambient temperatures' (every heat it holds came from them).
struct Span {
  double lo = 0, hi = 0;
  explicit Span(const Operation& op) : lo(op.tank.ambientTemp), hi(op.tank.ambientTemp) {
    if (op.tank.initialProfile.empty()) take(op.tank.initialTemp);
    for (double v : op.tank.initialProfile) take(v);
  }
  void take(double v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  void takeRow(const ScheduleRow& r) {
    for (size_t p = 0; p < r.flow.size(); ++p) {
      if (r.flow[p] > 0) take(r.inletTemp[p]);
    }
  }
};

// The kinematic viscosity of water at t °C, m²/s: Vogel's equation for the
// dynamic one, mu = A 10^(B / (T - C)) (A = 2.414e-5 Pa s, B = 247.8 K,
// C = 140 K; within some 2.5 % from 0 to 370 °C), over the density.
double kinematicViscosity(double t) {
  const double mu = 2.414e-5 * exactPow(10.0, 247.8 / (t + 273.15 - 140.0));
  return mu / (1000.0 * operation::densityOf(t));
}

// The rows of a schedule held in the operation.
class HeldSchedule final : public ScheduleSource {
 public:
  explicit HeldSchedule(const std::vector<ScheduleRow>& rows) : rows_(rows) {}
  void rewind() override { at_ = 0; }
  bool next(ScheduleRow& row) override {
    if (at_ == rows_.size()) return false;
    row = rows_[at_++];
    return true;
  }

 private:
  const std::vector<ScheduleRow>& rows_;
  size_t at_ = 0;
};

// Which way the water goes in a row: +1 when it enters above where it
// leaves, -1 below, 0 standing.
int directionOf(const Operation& op, const ScheduleRow& r) {
  double in = 0, out = 0, volume = 0;
  for (size_t p = 0; p < r.flow.size(); ++p) {
    if (r.flow[p] > 0) {
      in += r.flow[p] * op.ports[p].height;
      volume += r.flow[p];
    } else {
      out -= r.flow[p] * op.ports[p].height;
    }
  }
  if (volume == 0) return 0;
  return in > out ? 1 : in < out ? -1 : 0;
}

// The period being summed.
struct PeriodSum {
  OperationPeriod period;
  bool open = false;
  double outletStart = 0;   // °C
  double inletStart = 0;    // °C
  double inletEnergy = 0;   // J/m³ of it above the ambient
  double volume = 0;        // m³ through
  double delivered = 0;     // J: the outflow's energy above the inlet's
  double outflowTheta = 0;  // Σ q θ_out dt, m³, until the limit
  bool limitPassed = false;
  double previousTheta = 0;           // the outlet's θ at the last step's start
  std::vector<double> portStartTemp;  // °C of each port's cell at the start
  double largestInflow = 0;           // m³/h of the port with the largest
};

// The run over `schedule`: every row checked in a first pass, then run;
// `stop` looked at every step, `stopRequested` asked every 1000; the
// periods to `eachPeriod` as they close, where given, else kept.
OperationResult run(const Operation& op, ScheduleSource& schedule, const SampleSink& each,
                    const std::atomic<bool>* stop, const StopRequest* stopRequested,
                    const PeriodSink* eachPeriod = nullptr) {
  OperationResult result;
  if (auto refusal = settingsRefusalOf(op)) {
    result.refusal = std::move(refusal);
    return result;
  }
  // The first pass: every row checked, the end, the size and the span found.
  ScheduleRow current, following;
  size_t rows = 0;
  RunSize size;
  Span reach(op);
  schedule.rewind();
  for (; schedule.next(following); ++rows) {
    const ScheduleRow* before = rows == 0 ? nullptr : &current;
    if (auto refusal = rowRefusalOf(op, following, rows, before)) {
      result.refusal = std::move(refusal);
      return result;
    }
    size.addRow(op, following, before);
    reach.takeRow(following);
    std::swap(current, following);
  }
  if (rows < 2) {
    result.refusal = "a schedule needs two rows or more (the last ends the run)";
    return result;
  }
  if (auto refusal = size.refusal(op)) {
    result.refusal = std::move(refusal);
    return result;
  }
  const double endH = current.timeH;
  const double spanLo = reach.lo, spanHi = reach.hi;
  schedule.rewind();
  schedule.next(current);
  Column column(op);
  column.setSpan(spanLo - 1e-9, spanHi + 1e-9);
  OperationLedger& ledger = result.ledger;
  const double startEnergy = column.energyAboveAmbient();
  const double endS = endH * kSecondsPerHour;
  int64_t nextSample = 0;  // the index of the next output time
  const auto sampleAt = [&](int64_t k) { return static_cast<double>(k) * op.outputSeconds; };

  PeriodSum sum;
  const auto closePeriod = [&](double atH) {
    if (!sum.open) return;
    OperationPeriod& p = sum.period;
    p.endH = atH;
    const double span =
        operation::absoluteEnergy(sum.outletStart) - operation::absoluteEnergy(sum.inletStart);
    const double ideal = std::min(sum.volume, op.tank.volume) * std::fabs(span);
    if (p.direction != 0 && ideal > 0) p.figureOfMerit = std::fabs(sum.delivered) / ideal;
    // The cycle figure: what was delivered before the limit (the whole
    // period's where the outlet did not pass it) over the whole volume at
    // the period's span.
    if (op.supplyLimitTemp && p.direction != 0) {
      if (!sum.limitPassed) p.deliveredBeforeLimitKWh = sum.delivered / kJoulesPerKWh;
      const double whole = op.tank.volume * std::fabs(span);
      if (whole > 0) {
        p.cycleFigureOfMerit = std::fabs(*p.deliveredBeforeLimitKWh) * kJoulesPerKWh / whole;
      }
      // Delivered in the designer's sense: positive what the store gave (or
      // took, charging).
      p.deliveredBeforeLimitKWh = std::fabs(*p.deliveredBeforeLimitKWh);
    }
    if (eachPeriod != nullptr && *eachPeriod) {
      (*eachPeriod)(p);
    } else {
      result.periods.push_back(p);
    }
    sum = PeriodSum{};
  };
  const auto openPeriod = [&](double atH, int direction, const ScheduleRow& r) {
    sum = PeriodSum{};
    sum.open = true;
    sum.period.startH = atH;
    sum.period.direction = direction;
    sum.outletStart = column.outletTemperature(r);
    sum.inletStart = column.inletTemperature(r);
    sum.inletEnergy =
        operation::absoluteEnergy(sum.inletStart) - operation::absoluteEnergy(op.tank.ambientTemp);
    const std::span<const double> t = column.temperatures();
    for (size_t p = 0; p < op.ports.size(); ++p) {
      sum.portStartTemp.push_back(t[static_cast<size_t>(column.cellOfPort(p))]);
    }
  };
  // The inlet numbers of the port with the largest inflow of the period so
  // far, against its water at the period's start.
  const auto inletNumbers = [&](const ScheduleRow& r) {
    if (sum.period.direction == 0) return;
    for (size_t p = 0; p < r.flow.size(); ++p) {
      if (!(r.flow[p] > sum.largestInflow)) continue;
      sum.largestInflow = r.flow[p];
      const OperationPort& port = op.ports[p];
      const double q = r.flow[p] / kSecondsPerHour, d = port.size;
      const double u = port.shape == PortShape::kPipe ? q * 4.0 / (std::numbers::pi * d * d)
                                                      : q / (d * port.weirWidth);
      const double rho = operation::densityOf(sum.portStartTemp[p]);
      const double drho = std::fabs(rho - operation::densityOf(r.inletTemp[p]));
      sum.period.froude.reset();
      if (drho > 0) sum.period.froude = u / std::sqrt(9.81 * d * drho / rho);
      sum.period.reynolds = u * d / kinematicViscosity(r.inletTemp[p]);
    }
  };

  const auto takeSample = [&](double timeS, const ScheduleRow& r) {
    OperationSample s = operation::sampleOf(column, op, r);
    s.timeH = timeS / kSecondsPerHour;
    each(s);
  };
  const auto fail = [&](double timeS) {
    const auto [lo, hi] = column.range();
    char text[256];
    if (!(std::isfinite(lo) && std::isfinite(hi))) {
      std::snprintf(text, sizeof text,
                    "the tank's state turned non-finite at %.6g h: the values are outside what "
                    "the model can hold",
                    timeS / kSecondsPerHour);
    } else {
      std::snprintf(text, sizeof text,
                    "at %.6g h a cell reached %.9g °C, outside the span of the initial, inlet and "
                    "ambient temperatures (%.9g to %.9g °C): the model cannot hold these values",
                    timeS / kSecondsPerHour, lo < spanLo - 1e-9 ? lo : hi, spanLo, spanHi);
    }
    result.failure = text;
  };

  double timeS = 0;
  int64_t untilAsked = 0;  // steps before the stop is asked again
  takeSample(0, current);
  nextSample = 1;
  for (; !result.stopped && schedule.next(following); std::swap(current, following)) {
    const ScheduleRow& r = current;
    const double rowEnd = following.timeH * kSecondsPerHour;
    const int direction = directionOf(op, r);
    if (!sum.open || direction != sum.period.direction) {
      closePeriod(timeS / kSecondsPerHour);
      openPeriod(timeS / kSecondsPerHour, direction, r);
    }
    column.beginRow(r);
    inletNumbers(r);
    const double thetaSpan = sum.inletStart - sum.outletStart;
    while (timeS < rowEnd) {
      bool stopNow = stop != nullptr && stop->load(std::memory_order_relaxed);
      if (!stopNow && stopRequested != nullptr && untilAsked-- <= 0) {
        untilAsked = 999;
        stopNow = (*stopRequested)();
      }
      if (stopNow) {
        result.stopped = true;
        break;
      }
      // To the next output time, the row's end or a whole step, whichever
      // comes first.
      double until = std::min(rowEnd, timeS + op.stepSeconds);
      if (nextSample >= 0 && sampleAt(nextSample) < until) until = sampleAt(nextSample);
      const double h = until - timeS;
      const operation::StepFlows flows = column.step(h, r);
      ++ledger.steps;
      if (flows.substeps > 1) {
        ++ledger.shortenedSteps;
        ledger.advectionSubsteps += flows.substeps;
      } else {
        ++ledger.advectionSubsteps;
      }
      ledger.energyInKWh += flows.energyIn / kJoulesPerKWh;
      ledger.energyOutKWh += flows.energyOut / kJoulesPerKWh;
      ledger.lossKWh += flows.loss / kJoulesPerKWh;
      OperationPeriod& p = sum.period;
      p.energyInKWh += flows.energyIn / kJoulesPerKWh;
      p.energyOutKWh += flows.energyOut / kJoulesPerKWh;
      p.lossKWh += flows.loss / kJoulesPerKWh;
      if (column.leftSpan()) {
        fail(until);
        closePeriod(until / kSecondsPerHour);
        ledger.contentChangeKWh = (column.energyAboveAmbient() - startEnergy) / kJoulesPerKWh;
        return result;
      }
      sum.volume += flows.volumeIn;
      const double deliveredBefore = sum.delivered;
      const double deliveredNow = flows.energyOut - flows.volumeIn * sum.inletEnergy;
      sum.delivered += deliveredNow;
      const double startS = timeS;
      timeS = until;
      // The seed's figures of the period: theta from the outlet at its start
      // to its first inlet temperature, every theta held to that span.
      if (op.supplyLimitTemp && direction != 0 && thetaSpan != 0 && !sum.limitPassed) {
        const double limitTheta = (*op.supplyLimitTemp - sum.outletStart) / thetaSpan;
        const double outletTheta = (column.outletTemperature(r) - sum.outletStart) / thetaSpan;
        const auto held = [](double theta) { return std::clamp(theta, 0.0, 1.0); };
        if (limitTheta > 0 && limitTheta < 1 && outletTheta > limitTheta) {
          sum.limitPassed = true;
          // The moment within the step the outlet passed the limit, from its
          // theta at the step's start and end; what was delivered to then.
          const double share =
              outletTheta > sum.previousTheta
                  ? std::clamp((limitTheta - sum.previousTheta) / (outletTheta - sum.previousTheta),
                               0.0, 1.0)
                  : 1.0;
          p.limitH = (startS + share * h) / kSecondsPerHour;
          p.deliveredBeforeLimitKWh = (deliveredBefore + share * deliveredNow) / kJoulesPerKWh;
          sum.outflowTheta += share * flows.volumeIn * held(outletTheta);
          double mean = 0;
          for (double t : column.temperatures()) mean += held((t - sum.outletStart) / thetaSpan);
          mean /= static_cast<double>(column.temperatures().size());
          p.etas = mean;
          p.qs = std::min(1.0, mean + sum.outflowTheta / op.tank.volume);
        } else {
          sum.outflowTheta += flows.volumeIn * held(outletTheta);
        }
        sum.previousTheta = outletTheta;
      }
      if (std::fabs(timeS - sampleAt(nextSample)) <= 1e-9 * std::max(1.0, timeS) &&
          sampleAt(nextSample) <= endS) {
        takeSample(sampleAt(nextSample), r);
        ++nextSample;
        timeS = sampleAt(nextSample - 1);
      }
    }
  }
  closePeriod(result.stopped ? timeS / kSecondsPerHour : endH);
  ledger.contentChangeKWh = (column.energyAboveAmbient() - startEnergy) / kJoulesPerKWh;
  return result;
}

}  // namespace

OperationResult operate(const Operation& op, const SampleSink& each) {
  HeldSchedule held(op.schedule);
  return run(op, held, each, nullptr, nullptr);
}

OperationResult operate(const Operation& op, const SampleSink& each,
                        const std::atomic<bool>& stop) {
  HeldSchedule held(op.schedule);
  return run(op, held, each, &stop, nullptr);
}

OperationResult operate(const Operation& op, const SampleSink& each,
                        const StopRequest& stopRequested) {
  HeldSchedule held(op.schedule);
  return run(op, held, each, nullptr, stopRequested ? &stopRequested : nullptr);
}

OperationResult operate(const Operation& op, ScheduleSource& schedule, const SampleSink& each) {
  return run(op, schedule, each, nullptr, nullptr);
}

OperationResult operate(const Operation& op, ScheduleSource& schedule, const SampleSink& each,
                        const std::atomic<bool>& stop) {
  return run(op, schedule, each, &stop, nullptr);
}

OperationResult operate(const Operation& op, ScheduleSource& schedule, const SampleSink& each,
                        const std::atomic<bool>& stop, const PeriodSink& periods) {
  return run(op, schedule, each, &stop, nullptr, &periods);
}

std::optional<SettingRefusal> settingRefusalOf(const Operation& op) {
  return settingFaultOf(op);
}

std::optional<std::string> refusalOf(const Operation& op) {
  if (auto refusal = settingsRefusalOf(op)) return refusal;
  const ScheduleRow* before = nullptr;
  RunSize size;
  for (size_t i = 0; i < op.schedule.size(); ++i) {
    if (auto refusal = rowRefusalOf(op, op.schedule[i], i, before)) return refusal;
    size.addRow(op, op.schedule[i], before);
    before = &op.schedule[i];
  }
  if (op.schedule.size() == 1) return "a schedule needs two rows or more (the last ends the run)";
  if (!op.schedule.empty()) return size.refusal(op);
  return std::nullopt;
}

OperationRun operate(const Operation& op, const std::atomic<bool>& stop) {
  OperationRun run;
  run.result = operate(
      op, [&](const OperationSample& s) { run.samples.push_back(s); }, stop);
  return run;
}

OperationRun operate(const Operation& op) {
  OperationRun run;
  run.result = operate(op, [&](const OperationSample& s) { run.samples.push_back(s); });
  return run;
}

}  // namespace tssim

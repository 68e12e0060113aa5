// The operation model's run: the schedule stepped through, the samples and
// the periods. The column's physics is in column.cpp, the figures of a
// profile in profile_figures.cpp.

#include "tssim/operate.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "operate/column.h"
#include "operate/profile_figures.h"
#include "operate/water_energy.h"

namespace tssim {
namespace {

using operation::Column;

constexpr double kSecondsPerHour = 3600.0;
constexpr double kJoulesPerKWh = 3.6e6;

// What must hold before anything runs; the reason otherwise.
std::optional<std::string> settingsRefusalOf(const Operation& op) {
  const OperationTank& t = op.tank;
  const auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  if (!positive(t.volume)) return "the tank volume must be a positive number of m³";
  if (!positive(t.depth)) return "the water depth must be a positive number of m";
  if (t.nodes < 3 || t.nodes > 10000) return "nodes must be from 3 to 10000";
  if (!(t.diffusivity >= 0) || !std::isfinite(t.diffusivity)) {
    return "the diffusivity must be 0 or more m²/h";
  }
  for (double u : {t.sideLoss, t.topLoss, t.bottomLoss}) {
    if (!(u >= 0) || !std::isfinite(u)) return "a loss coefficient must be 0 or more W/(m² K)";
  }
  const auto plausible = [](double temp) {
    return std::isfinite(temp) && temp > -10 && temp < 110;
  };
  if (!plausible(t.ambientTemp)) return "the ambient temperature must be between -10 and 110 °C";
  if (t.initialProfile.empty()) {
    if (!plausible(t.initialTemp)) return "the initial temperature must be between -10 and 110 °C";
  } else {
    if (static_cast<int>(t.initialProfile.size()) != t.nodes) {
      return "initial_profile has " + std::to_string(t.initialProfile.size()) +
             " temperatures for " + std::to_string(t.nodes) + " nodes";
    }
    for (double v : t.initialProfile) {
      if (!plausible(v)) return "initial_profile holds a temperature outside -10 to 110 °C";
    }
  }
  if (op.ports.size() < 2) return "a tank needs two ports or more";
  for (const OperationPort& p : op.ports) {
    if (!(p.height >= 0 && p.height <= t.depth)) {
      return "port " + p.name + " stands outside the water (0 to the depth)";
    }
    if (!positive(p.size)) return "port " + p.name + " needs a positive inlet size";
    if (p.shape == PortShape::kWeir && !positive(p.weirWidth)) {
      return "port " + p.name + " is a weir and needs a positive weir width";
    }
  }
  if (!positive(op.stepSeconds)) return "the step must be a positive number of seconds";
  if (!positive(op.outputSeconds))
    return "the output interval must be a positive number of seconds";
  return std::nullopt;
}

// What must hold of row `i` (from 0), `before` the one before it.
std::optional<std::string> rowRefusalOf(const Operation& op, const ScheduleRow& r, size_t i,
                                        const ScheduleRow* before) {
  const OperationTank& t = op.tank;
  const auto plausible = [](double temp) {
    return std::isfinite(temp) && temp > -10 && temp < 110;
  };
  if (i == 0 && r.timeH != 0) return "the schedule must start at time 0";
  {
    const std::string row = "schedule row " + std::to_string(i + 1);
    if (r.flow.size() != op.ports.size() || r.inletTemp.size() != op.ports.size()) {
      return row + " has not one flow and one inlet temperature per port";
    }
    if (before != nullptr && !(r.timeH > before->timeH))
      return row + ": its time does not go forward";
    double sum = 0, largest = 0;
    for (size_t p = 0; p < r.flow.size(); ++p) {
      if (!std::isfinite(r.flow[p])) return row + ": a flow is not a number";
      if (r.flow[p] > 0 && !plausible(r.inletTemp[p])) {
        return row + ": an inlet temperature outside -10 to 110 °C";
      }
      sum += r.flow[p];
      largest = std::max(largest, std::fabs(r.flow[p]));
      // A flow that passes the whole tank within one step is no schedule.
      if (std::fabs(r.flow[p]) / kSecondsPerHour * op.stepSeconds >= t.volume) {
        return row + ": a flow of " + std::to_string(r.flow[p]) +
               " m³/h passes the whole tank within one step";
      }
    }
    if (std::fabs(sum) > 1e-9 * std::max(1.0, largest)) {
      return row + ": the flows in and out do not balance (the tank stays full)";
    }
  }
  return std::nullopt;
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
  double volume = 0;        // m³ through
  double delivered = 0;     // J: the outflow's energy above the inlet's
  double outflowTheta = 0;  // Σ q θ_out dt, m³, until the limit
  bool limitPassed = false;
};

}  // namespace

OperationResult operate(const Operation& op, const SampleSink& each) {
  const std::atomic<bool> never{false};
  HeldSchedule held(op.schedule);
  return operate(op, held, each, never);
}

OperationResult operate(const Operation& op, const SampleSink& each,
                        const std::atomic<bool>& stop) {
  HeldSchedule held(op.schedule);
  return operate(op, held, each, stop);
}

OperationResult operate(const Operation& op, ScheduleSource& schedule, const SampleSink& each) {
  const std::atomic<bool> never{false};
  return operate(op, schedule, each, never);
}

OperationResult operate(const Operation& op, ScheduleSource& schedule, const SampleSink& each,
                        const std::atomic<bool>& stop) {
  OperationResult result;
  if (auto refusal = settingsRefusalOf(op)) {
    result.refusal = std::move(refusal);
    return result;
  }
  // The first pass: every row checked, the end found.
  ScheduleRow current, following;
  size_t rows = 0;
  schedule.rewind();
  for (; schedule.next(following); ++rows) {
    if (auto refusal = rowRefusalOf(op, following, rows, rows == 0 ? nullptr : &current)) {
      result.refusal = std::move(refusal);
      return result;
    }
    std::swap(current, following);
  }
  if (rows < 2) {
    result.refusal = "a schedule needs two rows or more (the last ends the run)";
    return result;
  }
  const double endH = current.timeH;
  schedule.rewind();
  schedule.next(current);
  Column column(op);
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
    result.periods.push_back(p);
    sum = PeriodSum{};
  };
  const auto openPeriod = [&](double atH, int direction, const ScheduleRow& r) {
    sum = PeriodSum{};
    sum.open = true;
    sum.period.startH = atH;
    sum.period.direction = direction;
    sum.outletStart = column.outletTemperature(r);
    sum.inletStart = column.inletTemperature(r);
  };

  const auto takeSample = [&](double timeS, const ScheduleRow& r) {
    OperationSample s = operation::sampleOf(column, op, r);
    s.timeH = timeS / kSecondsPerHour;
    each(s);
  };

  double timeS = 0;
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
    const double thetaSpan = sum.inletStart - sum.outletStart;
    while (timeS < rowEnd && !result.stopped) {
      if (stop.load(std::memory_order_relaxed)) {
        result.stopped = true;
        break;
      }
      // To the next output time, the row's end or a whole step, whichever
      // comes first; a step shorter for stability where the flow needs it.
      double until = std::min(rowEnd, timeS + op.stepSeconds);
      if (nextSample >= 0 && sampleAt(nextSample) < until) until = sampleAt(nextSample);
      const double h = until - timeS;
      const operation::StepFlows flows = column.step(h, r);
      ledger.steps += flows.substeps;
      if (flows.substeps > 1 || h < op.stepSeconds * (1 - 1e-12)) {
        ledger.shortenedSteps += flows.substeps > 1 ? flows.substeps : 0;
      }
      ledger.energyInKWh += flows.energyIn / kJoulesPerKWh;
      ledger.energyOutKWh += flows.energyOut / kJoulesPerKWh;
      ledger.lossKWh += flows.loss / kJoulesPerKWh;
      OperationPeriod& p = sum.period;
      p.energyInKWh += flows.energyIn / kJoulesPerKWh;
      p.energyOutKWh += flows.energyOut / kJoulesPerKWh;
      p.lossKWh += flows.loss / kJoulesPerKWh;
      sum.volume += flows.volumeIn;
      sum.delivered +=
          flows.energyOut - flows.volumeIn * (operation::absoluteEnergy(sum.inletStart) -
                                              operation::absoluteEnergy(op.tank.ambientTemp));
      timeS = until;
      // The seed's figures of the period: theta from the outlet at its start
      // to its first inlet temperature.
      if (op.supplyLimitTemp && direction != 0 && thetaSpan != 0 && !sum.limitPassed) {
        const double limitTheta = (*op.supplyLimitTemp - sum.outletStart) / thetaSpan;
        const double outletTheta = (column.outletTemperature(r) - sum.outletStart) / thetaSpan;
        sum.outflowTheta += flows.volumeIn * outletTheta;
        if (limitTheta > 0 && limitTheta < 1 && outletTheta > limitTheta) {
          sum.limitPassed = true;
          p.limitH = timeS / kSecondsPerHour;
          double mean = 0;
          for (double t : column.temperatures()) mean += (t - sum.outletStart) / thetaSpan;
          mean /= static_cast<double>(column.temperatures().size());
          p.etas = mean;
          p.qs = mean + sum.outflowTheta / op.tank.volume;
        }
      }
      if (std::fabs(timeS - sampleAt(nextSample)) <= 1e-9 * std::max(1.0, timeS) &&
          sampleAt(nextSample) <= endS) {
        takeSample(sampleAt(nextSample), r);
        ++nextSample;
        timeS = sampleAt(nextSample - 1);
      }
    }
  }
  closePeriod(endH);
  ledger.contentChangeKWh = (column.energyAboveAmbient() - startEnergy) / kJoulesPerKWh;
  return result;
}

std::optional<std::string> refusalOf(const Operation& op) {
  if (auto refusal = settingsRefusalOf(op)) return refusal;
  const ScheduleRow* before = nullptr;
  for (size_t i = 0; i < op.schedule.size(); ++i) {
    if (auto refusal = rowRefusalOf(op, op.schedule[i], i, before)) return refusal;
    before = &op.schedule[i];
  }
  if (op.schedule.size() == 1) return "a schedule needs two rows or more (the last ends the run)";
  return std::nullopt;
}

OperationRun operate(const Operation& op, const std::atomic<bool>& stop) {
  OperationRun run;
  run.result = operate(op, [&](const OperationSample& s) { run.samples.push_back(s); }, stop);
  return run;
}

OperationRun operate(const Operation& op) {
  const std::atomic<bool> never{false};
  return operate(op, never);
}

}  // namespace tssim

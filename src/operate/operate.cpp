// The operation model's run: the schedule stepped through, the samples and
// the periods. The column's physics is in column.cpp, the figures of a
// profile in profile_figures.cpp.

#include "tssim/operate.h"

#include <algorithm>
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
constexpr Range kVolume{0.01, 1e7};          // m³
constexpr Range kDepth{0.1, 200};            // m
constexpr Range kDiffusivity{0, 10};         // m²/h, effective
constexpr Range kLossCoefficient{0, 100};    // W/(m² K)
constexpr Range kTemperature{-10, 110};      // °C
constexpr Range kPortSize{0.001, 100};       // m: a pipe's diameter, a weir's height
constexpr Range kWeirWidth{0.001, 10000};    // m
constexpr Range kStep{0.001, 86400};         // s
constexpr Range kOutputInterval{0.001, 3.2e7};  // s (a year)
constexpr Range kFlow{-1e6, 1e6};            // m³/h

std::string rangeText(const Range& r) {
  const auto text = [](double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return std::string(buffer);
  };
  return text(r.lo) + " to " + text(r.hi);
}

// What must hold before anything runs; the reason otherwise.
std::optional<std::string> refusalOf(const Operation& op) {
  const OperationTank& t = op.tank;
  const auto outside = [](const std::string& what, const Range& r, const std::string& unit) {
    return what + " must be from " + rangeText(r) + " " + unit;
  };
  if (!kVolume.holds(t.volume)) return outside("the tank volume", kVolume, "m³");
  if (!kDepth.holds(t.depth)) return outside("the water depth", kDepth, "m");
  if (t.nodes < 3 || t.nodes > 10000) return "nodes must be from 3 to 10000";
  if (!kDiffusivity.holds(t.diffusivity)) {
    return outside("the diffusivity", kDiffusivity, "m²/h (effective)");
  }
  for (double u : {t.sideLoss, t.topLoss, t.bottomLoss}) {
    if (!kLossCoefficient.holds(u)) return outside("a loss coefficient", kLossCoefficient, "W/(m² K)");
  }
  const auto plausible = [](double temp) { return kTemperature.holds(temp) && temp != -10 && temp != 110; };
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
  if (!op.portMixing.empty() && op.portMixing.size() != op.ports.size()) {
    return "the ports' inlet mixing names one per port, or none";
  }
  for (const OperationPort& p : op.ports) {
    if (!(p.height >= 0 && p.height <= t.depth)) {
      return "port " + p.name + " stands outside the water (0 to the depth)";
    }
    if (!kPortSize.holds(p.size)) return outside("port " + p.name + "'s inlet size", kPortSize, "m");
    if (p.shape == PortShape::kWeir && !kWeirWidth.holds(p.weirWidth)) {
      return outside("port " + p.name + " is a weir: its width", kWeirWidth, "m");
    }
  }
  if (!kStep.holds(op.stepSeconds)) return outside("the step", kStep, "s");
  if (!kOutputInterval.holds(op.outputSeconds)) {
    return outside("the output interval", kOutputInterval, "s");
  }
  if (op.supplyLimitTemp && !kTemperature.holds(*op.supplyLimitTemp)) {
    return "the supply limit must be between -10 and 110 °C";
  }
  if (op.schedule.size() < 2) return "a schedule needs two rows or more (the last ends the run)";
  if (op.schedule.front().timeH != 0) return "the schedule must start at time 0";
  // The steps and samples the run would take, counted before it takes them
  // (in double: no conversion can overflow).
  double steps = 0;
  for (size_t i = 0; i < op.schedule.size(); ++i) {
    const ScheduleRow& r = op.schedule[i];
    const std::string row = "schedule row " + std::to_string(i + 1);
    if (r.flow.size() != op.ports.size() || r.inletTemp.size() != op.ports.size()) {
      return row + " has not one flow and one inlet temperature per port";
    }
    if (!std::isfinite(r.timeH)) return row + ": its time is not a number";
    if (i > 0 && !(r.timeH > op.schedule[i - 1].timeH))
      return row + ": its time does not go forward";
    if (i > 0) {
      steps += std::ceil((r.timeH - op.schedule[i - 1].timeH) * kSecondsPerHour / op.stepSeconds);
    }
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
      if (!kFlow.holds(r.flow[p])) return row + ": " + outside("a flow", kFlow, "m³/h");
    }
    if (std::fabs(sum) > 1e-9 * std::max(1.0, largest)) {
      return row + ": the flows in and out do not balance (the tank stays full)";
    }
  }
  const double samples = op.schedule.back().timeH * kSecondsPerHour / op.outputSeconds + 1;
  steps += samples;  // an output time may split a step
  char figure[64];
  if (samples > kMostOperationSteps) {
    std::snprintf(figure, sizeof figure, "%.3g", samples);
    return std::string("the run would write ") + figure +
           " samples (output_interval against the schedule's length), more than 1e9";
  }
  if (steps > kMostOperationSteps) {
    std::snprintf(figure, sizeof figure, "%.3g", steps);
    return std::string("the run would take ") + figure +
           " steps (the step against the schedule's length), more than 1e9";
  }
  return std::nullopt;
}

// The lowest and highest temperature the run may hold: its initial, inlet
// and ambient temperatures' (every heat it holds came from them).
std::pair<double, double> spanOf(const Operation& op) {
  const OperationTank& t = op.tank;
  double lo = t.ambientTemp, hi = t.ambientTemp;
  const auto take = [&](double v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  if (t.initialProfile.empty()) take(t.initialTemp);
  for (double v : t.initialProfile) take(v);
  for (const ScheduleRow& r : op.schedule) {
    for (size_t p = 0; p < r.flow.size(); ++p) {
      if (r.flow[p] > 0) take(r.inletTemp[p]);
    }
  }
  return {lo, hi};
}

// The kinematic viscosity of water at t °C, m²/s: Vogel's equation for the
// dynamic one, mu = A 10^(B / (T - C)) (A = 2.414e-5 Pa s, B = 247.8 K,
// C = 140 K; within some 2.5 % from 0 to 370 °C), over the density.
double kinematicViscosity(double t) {
  const double mu = 2.414e-5 * exactPow(10.0, 247.8 / (t + 273.15 - 140.0));
  return mu / (1000.0 * operation::densityOf(t));
}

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
  double previousTheta = 0;           // the outlet's θ at the last step's start
  std::vector<double> portStartTemp;  // °C of each port's cell at the start
  double largestInflow = 0;           // m³/h of the port with the largest
};

}  // namespace

OperationResult operate(const Operation& op, const SampleSink& each) {
  return operate(op, each, StopRequest());
}

OperationResult operate(const Operation& op, const SampleSink& each,
                        const StopRequest& stopRequested) {
  OperationResult result;
  if (auto refusal = refusalOf(op)) {
    result.refusal = std::move(refusal);
    return result;
  }
  Column column(op);
  OperationLedger& ledger = result.ledger;
  const double startEnergy = column.energyAboveAmbient();
  const double endH = op.schedule.back().timeH;
  const double endS = endH * kSecondsPerHour;
  const auto [spanLo, spanHi] = spanOf(op);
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
  takeSample(0, op.schedule.front());
  nextSample = 1;
  for (size_t row = 0; row + 1 < op.schedule.size(); ++row) {
    const ScheduleRow& r = op.schedule[row];
    const double rowEnd = op.schedule[row + 1].timeH * kSecondsPerHour;
    const int direction = directionOf(op, r);
    if (!sum.open || direction != sum.period.direction) {
      closePeriod(timeS / kSecondsPerHour);
      openPeriod(timeS / kSecondsPerHour, direction, r);
    }
    column.beginRow(r);
    inletNumbers(r);
    const double thetaSpan = sum.inletStart - sum.outletStart;
    while (timeS < rowEnd) {
      if (stopRequested && untilAsked-- <= 0) {
        untilAsked = 999;
        if (stopRequested()) {
          result.stopped = true;
          result.failure = "stopped at " + std::to_string(timeS / kSecondsPerHour) + " h";
          closePeriod(timeS / kSecondsPerHour);
          ledger.contentChangeKWh = (column.energyAboveAmbient() - startEnergy) / kJoulesPerKWh;
          return result;
        }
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
      const auto [lo, hi] = column.range();
      if (!(lo >= spanLo - 1e-9 && hi <= spanHi + 1e-9)) {
        fail(until);
        closePeriod(until / kSecondsPerHour);
        return result;
      }
      ledger.energyInKWh += flows.energyIn / kJoulesPerKWh;
      ledger.energyOutKWh += flows.energyOut / kJoulesPerKWh;
      ledger.lossKWh += flows.loss / kJoulesPerKWh;
      OperationPeriod& p = sum.period;
      p.energyInKWh += flows.energyIn / kJoulesPerKWh;
      p.energyOutKWh += flows.energyOut / kJoulesPerKWh;
      p.lossKWh += flows.loss / kJoulesPerKWh;
      sum.volume += flows.volumeIn;
      const double deliveredBefore = sum.delivered;
      const double deliveredNow =
          flows.energyOut - flows.volumeIn * (operation::absoluteEnergy(sum.inletStart) -
                                              operation::absoluteEnergy(op.tank.ambientTemp));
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
  closePeriod(endH);
  ledger.contentChangeKWh = (column.energyAboveAmbient() - startEnergy) / kJoulesPerKWh;
  return result;
}

OperationRun operate(const Operation& op) {
  OperationRun run;
  run.result = operate(op, [&](const OperationSample& s) { run.samples.push_back(s); });
  return run;
}

}  // namespace tssim

/*
 * Gathers figures while a run steps, condenses them into a record once it ends, and turns that
 * record into the checks and flags of a result row. RunWatch is the collecting end: its step
 * callback keeps the curve, the zone at step 1 and the held mean. recordOf joins the finished
 * watch with the run's result, so it belongs after the last step. rowChecks then works from the
 * record and the case alone, without the watch.
 */
#include "tssim/run_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tssim {

// The stride is steps / (curvePoints - 1) rounded up: 1000 steps and 11 points give (1000 + 9) /
// 10 = 100, so steps 1, 100, ..., 1000 are kept. A single point gets a stride beyond the last
// step, leaving step 1 alone; none gives -1, which matches no step.
RunWatch::RunWatch(int32_t steps, int curvePoints, bool keepHeld)
    : steps_(steps),
      // Steps 1, stride, 2 stride, ...: at most curvePoints of them.
      stride_(curvePoints > 1
                  ? std::max<int32_t>(1, static_cast<int32_t>((int64_t{steps} + curvePoints - 2) /
                                                              (curvePoints - 1)))
              : curvePoints == 1 ? std::max<int32_t>(1, steps) + 1
                                 : 0),
      keepHeld_(keepHeld),
      nextCurveStep_(stride_ > 0 ? 1 : -1) {}

// The held mean needs every step because the last one need not be a multiple of the stride.
int32_t RunWatch::stepInterval() const {
  // Step 1 (its zone), the curve's steps and, for the held mean, the last.
  if (keepHeld_) return 1;
  return stride_ > 0 ? stride_ : std::numeric_limits<int32_t>::max();
}

StepAction RunWatch::onStep(const StepView& v) {
  if (v.step == 1) zoneCellsAtStepOne_ = v.zoneCells;
  if (keepHeld_ && v.step == steps_) {
    double sum = 0;
    for (double t : v.profile) sum += t;
    held_ = v.profile.empty() ? 0.0 : sum / static_cast<double>(v.profile.size());
  }
  // Steps 1, stride, 2 stride, ...: the next one kept, not a division a step.
  if (v.step == nextCurveStep_) {
    curve_.push_back({static_cast<float>(static_cast<double>(v.step) / steps_),
                      static_cast<float>(v.outletTheta)});
    // With stride 100, step 1 leads to 100 and step 100 to 200. The product is 64-bit, as it may
    // pass the last step.
    nextCurveStep_ = (v.step / stride_ + 1) * int64_t{stride_};
  }
  return StepAction::kContinue;
}

bool RunWatch::outletMoved() const {
  return range_.maxOutlet >= kOutletStill || range_.minOutlet <= -kOutletStill;
}

Bounds RunWatch::bounds() const {
  const double lo = range_.minTheta, hi = range_.maxTheta;
  // The farthest excursion outside [0, 1], or 0 within it: -0.02 and 1.01 give 0.02. Adding 0.0
  // turns a negative zero, which -lo yields for lo = 0, into a plain one.
  return Bounds{lo, hi, std::max({hi - 1.0, -lo, 0.0}) + 0.0};
}

// Gives nothing for a run that took no step, since there is nothing to check.
std::optional<RunRecord> recordOf(const RunResult& r, const RunWatch& watch,
                                  Verdict stability) {
  if (r.stepsRun == 0) return std::nullopt;
  RunRecord out;
  out.stability = std::string(verdictKey(stability));
  out.limitStep = r.limitStep;
  // The turnover's outflow: a conserving run may go on past it.
  out.outflowSum = r.turnover.reached ? r.turnover.outflow : r.outflowSum;
  const Bounds b = watch.bounds();
  // A profile that became NaN grew without bound: its range is all of it
  // (and a record holds no NaN, which a store could not keep).
  out.minTheta = std::isnan(b.minTheta) ? -INFINITY : b.minTheta;
  out.maxTheta = std::isnan(b.maxTheta) ? INFINITY : b.maxTheta;
  // An infinite outflow makes the heat residual infinite too, so rowChecks raises the heat balance
  // flag; a NaN would fail that comparison silently.
  if (std::isnan(out.outflowSum)) out.outflowSum = INFINITY;
  out.outletMoved = watch.outletMoved();
  if (r.turnover.reached) {
    out.held = r.turnover.held;
    out.outletAtTurnover = r.turnover.outlet;
    // An outlet that has stopped short of the limit, away from both
    // temperatures, over the last fifth of the turnover (from the fourth
    // snapshot's outlet node to the end) is stuck too: its Etas would be 0
    // for want of a run, not of capacity.
    const int N = r.input.nodeCount;
    // Only a run that never met the limit is tested, and N must fit the snapshot for index N - 1
    // to be valid.
    if (r.limitStep == 0 && N >= 1 && N < kProfileCapacity) {
      const double before = r.profiles.snapshots[3][static_cast<size_t>(N - 1)];
      const double now = r.turnover.outlet;
      if (std::fabs(now - before) < kOutletPlateau && now > kOutletPlateau &&
          now < 1.0 - kOutletPlateau) {
        out.outletMoved = false;
      }
    }
  }
  return out;
}

double heatResidualOf(Model model, const Case& c, float eta1, std::optional<double> held,
                      double outflow) {
  if (model == Model::kConserving && held) {
    // The step is rounded to float as in the run, so the heat let in is the sum of the steps
    // really taken: 3 steps give about 1.00000003, not 1.
    const double dt = static_cast<float>(1.0 / c.stepCount);
    return (*held + outflow) - static_cast<double>(c.stepCount) * dt;
  }
  // Without a held mean, Eta1 stands for the heat held, against 1 let in: 0.9 held and 0.08 let
  // out leave -0.02.
  return static_cast<double>(eta1) + outflow - 1.0;
}

// The entries must stay in the order of RowFlag's values, because flagKey uses the flag as an
// index.
const std::vector<FlagMeaning>& rowFlagMeanings() {
  static const std::vector<FlagMeaning> meanings = {
      {RowFlag::kUnstable, "unstable", "the update grows without bound: the figures mean nothing"},
      {RowFlag::kMarginal, "marginal", "the update's worst mode grows by more than 1 % over the run"},
      {RowFlag::kOvershoot, "overshoot", "theta left [-0.01, 1.01]: the profile is not physical"},
      {RowFlag::kHeatBalance, "heat_balance",
       "the heat held and let out differ from the heat let in by more than 1 %"},
      {RowFlag::kOutletStuck, "outlet_stuck",
       "the outlet never left the initial temperature while the tank took in most of the "
       "turnover's heat, or it stopped short of the limit, away from both temperatures, over the "
       "turnover's last fifth: Etas 0 here is not 'no usable capacity'"},
      {RowFlag::kNoLimit, "no_limit",
       "the outflow never passed the supply limit in the run: Qs and Etas do not exist (empty), "
       "and the row is not ranked"},
      {RowFlag::kUnchecked, "unchecked", "finished by an older tssim-sweep, which kept no checks"},
      {RowFlag::kReading, "reading", "the case file said something else than what was read"},
  };
  return meanings;
}

std::string_view flagKey(RowFlag flag) {
  return rowFlagMeanings()[static_cast<size_t>(flag)].key;
}

std::string flagsText(const std::vector<RowFlag>& flags) {
  std::string out;
  for (RowFlag f : flags) {
    if (!out.empty()) out += ' ';
    out += flagKey(f);
  }
  return out;
}

RowChecks rowChecks(const Case& c, const DerivedNumbers& d, const std::optional<Figures>& figures,
                    const RunRecord& record, bool readingNotes, Model model) {
  RowChecks out;
  out.diffusionNumber = diffusionNumberOf(c, d);
  out.courant = courantOf(c, d);
  out.stability = record.stability;
  out.limitReached = record.limitStep > 0;
  if (out.limitReached) {
    // Time counts in turnovers: step 1500 with 1000 steps to a turnover is 1.5.
    out.limitTime = static_cast<double>(record.limitStep) / static_cast<double>(c.stepCount);
  }
  out.figuresDefined = figures.has_value() && out.limitReached;
  if (figures) {
    out.heatResidual = heatResidualOf(model, c, figures->Eta1, record.held, record.outflowSum);
  }
  out.minTheta = record.minTheta;
  out.maxTheta = record.maxTheta;
  if (out.stability == "unstable") out.flags.push_back(RowFlag::kUnstable);
  if (out.stability == "marginal") out.flags.push_back(RowFlag::kMarginal);
  // Both comparisons are false for NaN; recordOf's infinities are what let a diverged profile be
  // flagged here.
  if (record.minTheta < -kOvershootLimit || record.maxTheta > 1.0 + kOvershootLimit) {
    out.flags.push_back(RowFlag::kOvershoot);
  }
  if (out.heatResidual && std::fabs(*out.heatResidual) > kHeatResidualLimit) {
    out.flags.push_back(RowFlag::kHeatBalance);
  }
  // A still outlet counts as stuck only when Eta1 is high enough.
  if (figures && !record.outletMoved && figures->Eta1 > kStuckOutletEta1) {
    out.flags.push_back(RowFlag::kOutletStuck);
  }
  if (figures && !out.limitReached) out.flags.push_back(RowFlag::kNoLimit);
  if (readingNotes) out.flags.push_back(RowFlag::kReading);
  return out;
}

}  // namespace tssim

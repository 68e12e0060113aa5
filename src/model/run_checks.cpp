#include "tssim/run_checks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/clones.h"

namespace tssim {
namespace {

// The lanes lo[0..8) and hi[0..8) widened to the range of p[0..n), n >= 8,
// eight nodes at a time. The last eight are taken whole, over nodes already
// seen (a range is idempotent), so no node is left for a scalar loop, and
// the lanes are folded into one range only at the end of the run: a short
// column (N = 100 leaves 30 to 70 nodes) costs a few vector operations.
// Min and max round nothing; a NaN compares false and is left out (the run
// is refused as diverged on it anyway).
TSSIM_CLONES void extendLanes(const double* p, size_t n, double* lo, double* hi) {
  using Lanes = double __attribute__((vector_size(32)));
  Lanes l0, l1, h0, h1;
  std::memcpy(&l0, lo, sizeof l0);
  std::memcpy(&l1, lo + 4, sizeof l1);
  std::memcpy(&h0, hi, sizeof h0);
  std::memcpy(&h1, hi + 4, sizeof h1);
  const auto take = [&](const double* at) {
    Lanes x0, x1;
    std::memcpy(&x0, at, sizeof x0);
    std::memcpy(&x1, at + 4, sizeof x1);
    l0 = x0 < l0 ? x0 : l0;
    l1 = x1 < l1 ? x1 : l1;
    h0 = x0 > h0 ? x0 : h0;
    h1 = x1 > h1 ? x1 : h1;
  };
  for (size_t i = 0; i + 8 <= n; i += 8) take(p + i);
  if (n % 8 != 0) take(p + n - 8);
  std::memcpy(lo, &l0, sizeof l0);
  std::memcpy(lo + 4, &l1, sizeof l1);
  std::memcpy(hi, &h0, sizeof h0);
  std::memcpy(hi + 4, &h1, sizeof h1);
}

}  // namespace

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

StepAction RunWatch::onStep(const StepView& v) {
  if (v.step == 1) zoneAtStepOne_ = v.zoneNodes;
  // The zone's nodes all hold one value; the nodes below it are scanned.
  minTheta_ = v.zoneTheta < minTheta_ ? v.zoneTheta : minTheta_;
  maxTheta_ = v.zoneTheta > maxTheta_ ? v.zoneTheta : maxTheta_;
  if (v.column.size() >= 8) {
    extendLanes(v.column.data(), v.column.size(), lowLanes_, highLanes_);
  } else {
    for (double t : v.column) {
      minTheta_ = t < minTheta_ ? t : minTheta_;
      maxTheta_ = t > maxTheta_ ? t : maxTheta_;
    }
  }
  if (keepHeld_ && v.step == steps_) {
    double sum = 0;
    for (double t : v.profile) sum += t;
    held_ = v.profile.empty() ? 0.0 : sum / static_cast<double>(v.profile.size());
  }
  outletMoved_ = outletMoved_ || std::fabs(v.outletTheta) >= kOutletStill;
  // Steps 1, stride, 2 stride, ...: the next one kept, not a division a step.
  if (v.step == nextCurveStep_) {
    curve_.push_back({static_cast<float>(static_cast<double>(v.step) / steps_),
                      static_cast<float>(v.outletTheta)});
    nextCurveStep_ = (v.step / stride_ + 1) * int64_t{stride_};
  }
  return StepAction::kContinue;
}

Bounds RunWatch::bounds() const {
  double lo = minTheta_, hi = maxTheta_;
  for (int i = 0; i < 8; ++i) {
    lo = lowLanes_[i] < lo ? lowLanes_[i] : lo;
    hi = highLanes_[i] > hi ? highLanes_[i] : hi;
  }
  return Bounds{lo, hi, std::max({hi - 1.0, -lo, 0.0}) + 0.0};
}

std::optional<RunRecord> recordOf(const RunResult& r, const RunWatch& watch,
                                  std::string_view stability) {
  if (r.stepsRun == 0) return std::nullopt;
  RunRecord out;
  out.stability = std::string(stability);
  out.limitStep = r.limitStep;
  out.outflowSum = r.outflowSum;
  const Bounds b = watch.bounds();
  // A profile that became NaN grew without bound: its range is all of it
  // (and a record holds no NaN, which a store could not keep).
  out.minTheta = std::isnan(b.minTheta) ? -INFINITY : b.minTheta;
  out.maxTheta = std::isnan(b.maxTheta) ? INFINITY : b.maxTheta;
  if (std::isnan(out.outflowSum)) out.outflowSum = INFINITY;
  out.outletMoved = watch.outletMoved();
  return out;
}

const std::vector<FlagMeaning>& rowFlagMeanings() {
  static const std::vector<FlagMeaning> meanings = {
      {"unstable", "the update grows without bound: the figures mean nothing"},
      {"marginal", "the update's worst mode grows by more than 1 % over the run"},
      {"overshoot", "theta left [-0.01, 1.01]: the profile is not physical"},
      {"heat_balance", "the heat held and let out differ from the heat let in by more than 1 %"},
      {"outlet_stuck",
       "the outlet never left the initial temperature while the tank took in most of the "
       "turnover's heat: Etas 0 here is not 'no usable capacity'"},
      {"reading", "the case file said something else than what was read"},
  };
  return meanings;
}

RowChecks rowChecks(const Case& c, const DerivedNumbers& d, const std::optional<Figures>& figures,
                    const RunRecord& record, bool readingNotes) {
  RowChecks out;
  out.diffusionNumber = diffusionNumberOf(c, d);
  out.courant = courantOf(c, d);
  out.stability = record.stability;
  out.limitReached = record.limitStep > 0;
  if (out.limitReached) {
    out.limitTime = static_cast<double>(record.limitStep) / static_cast<double>(c.stepCount);
  }
  if (figures) out.heatResidual = static_cast<double>(figures->Eta1) + record.outflowSum - 1.0;
  out.minTheta = record.minTheta;
  out.maxTheta = record.maxTheta;
  if (out.stability == "unstable") out.flags.push_back("unstable");
  if (out.stability == "marginal") out.flags.push_back("marginal");
  if (record.minTheta < -kOvershootLimit || record.maxTheta > 1.0 + kOvershootLimit) {
    out.flags.push_back("overshoot");
  }
  if (out.heatResidual && std::fabs(*out.heatResidual) > kHeatResidualLimit) {
    out.flags.push_back("heat_balance");
  }
  if (figures && !record.outletMoved && figures->Eta1 > kStuckOutletEta1) {
    out.flags.push_back("outlet_stuck");
  }
  if (readingNotes) out.flags.push_back("reading");
  return out;
}

}  // namespace tssim

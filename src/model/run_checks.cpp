#include "tssim/run_checks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/clones.h"

namespace tssim {
namespace {

// lo and hi widened to the range of p[0..n), eight lanes at a time (a
// comparison's latency would hold one chain to a few nodes a nanosecond).
// Min and max round nothing: any order gives the same bits. A NaN compares
// false and is left out; the run is refused as diverged on it anyway.
TSSIM_CLONES void extendRange(const double* p, size_t n, double* lo, double* hi) {
  using Lanes = double __attribute__((vector_size(32)));
  double l = *lo, h = *hi;
  size_t i = 0;
  if (n >= 8) {
    Lanes a0, a1, b0, b1;
    std::memcpy(&a0, p, sizeof a0);
    std::memcpy(&a1, p + 4, sizeof a1);
    b0 = a0;
    b1 = a1;
    for (i = 8; i + 8 <= n; i += 8) {
      Lanes x0, x1;
      std::memcpy(&x0, p + i, sizeof x0);
      std::memcpy(&x1, p + i + 4, sizeof x1);
      a0 = x0 < a0 ? x0 : a0;
      a1 = x1 < a1 ? x1 : a1;
      b0 = x0 > b0 ? x0 : b0;
      b1 = x1 > b1 ? x1 : b1;
    }
    a0 = a1 < a0 ? a1 : a0;
    b0 = b1 > b0 ? b1 : b0;
    for (int j = 0; j < 4; ++j) {
      l = a0[j] < l ? a0[j] : l;
      h = b0[j] > h ? b0[j] : h;
    }
  }
  for (; i < n; ++i) {
    l = p[i] < l ? p[i] : l;
    h = p[i] > h ? p[i] : h;
  }
  *lo = l;
  *hi = h;
}

}  // namespace

RunWatch::RunWatch(int32_t steps, int curvePoints, bool keepHeld)
    : steps_(steps),
      // Steps 1, stride, 2 stride, ...: at most curvePoints of them.
      stride_(curvePoints > 1 ? std::max<int32_t>(1, static_cast<int32_t>(
                                                         (int64_t{steps} + curvePoints - 2) /
                                                         (curvePoints - 1)))
              : curvePoints == 1 ? std::max<int32_t>(1, steps) + 1
                                 : 0),
      keepHeld_(keepHeld) {}

StepAction RunWatch::onStep(const StepView& v) {
  if (v.step == 1) zoneAtStepOne_ = v.zoneNodes;
  // The zone's nodes all hold one value; the nodes below it are scanned.
  minTheta_ = v.zoneTheta < minTheta_ ? v.zoneTheta : minTheta_;
  maxTheta_ = v.zoneTheta > maxTheta_ ? v.zoneTheta : maxTheta_;
  extendRange(v.column.data(), v.column.size(), &minTheta_, &maxTheta_);
  if (keepHeld_ && v.step == steps_) {
    double sum = 0;
    for (double t : v.profile) sum += t;
    held_ = v.profile.empty() ? 0.0 : sum / static_cast<double>(v.profile.size());
  }
  outletMoved_ = outletMoved_ || std::fabs(v.outletTheta) >= kOutletStill;
  if (stride_ > 0 && (v.step % stride_ == 0 || v.step == 1)) {
    curve_.push_back({static_cast<float>(static_cast<double>(v.step) / steps_),
                      static_cast<float>(v.outletTheta)});
  }
  return StepAction::kContinue;
}

Bounds RunWatch::bounds() const {
  return Bounds{minTheta_, maxTheta_, std::max({maxTheta_ - 1.0, -minTheta_, 0.0}) + 0.0};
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

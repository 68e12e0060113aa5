#pragma once
// The steps of a run, whichever the model's loop: each step and its
// captures, the observer, the cancel flag; then Eta1 and what the run leaves.
//
// A loop gives step() and stepKeepingRange() (false when a value stops being
// finite or bounded), stepNumber(), zoneTheta(), outletTheta(), state()
// (settled), unsettledState() (its counters and scalars), settledNodes()
// (theta of nodes 1..N), and keepRange() and rangeTakesStep() (the column's
// range of theta, kept as the loop can keep it cheaply).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

#include "model/profile_capture.h"
#include "model/tank_model.h"
#include "model/theta_range.h"

namespace tssim::model {

// Steps first..last, with the range kept (kRange) or not: one loop for
// each, so that a step tests neither. `points` takes the zone's and the
// outlet's values, the same for every loop. The observer hears of steps
// 1..S only; `untilLimit` ends the steps once the limit is captured.
template <bool kRange, class Loop, class Record>
std::optional<Refusal> stepThrough(Loop& loop, const ModelRun& run, const CaptureContext& capture,
                                   Record record, ThetaRange& points, int64_t first, int64_t last,
                                   bool untilLimit) {
  RunObserver* observer = run.observer;
  const bool wantsSteps = observer != nullptr && observer->wantsSteps() && first == 1;
  const bool wantsProfile = wantsSteps && observer->wantsProfile();
  const int64_t interval = wantsSteps ? std::max<int32_t>(1, observer->stepInterval()) : 0;
  constexpr int64_t kCancelEvery = 1024;  // steps between looks at the cancel flag
  // The next step onStep comes after (1, then the multiples of the
  // interval), the next look at the cancel flag, and the nearer of the two,
  // the one step number a step is compared with; -1 for never.
  int64_t nextCall = wantsSteps ? 1 : -1;
  int64_t nextLook =
      run.cancel != nullptr ? (first - 1) / kCancelEvery * kCancelEvery + kCancelEvery : -1;
  const auto nearer = [](int64_t a, int64_t b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); };
  int64_t nextEvent = nearer(nextCall, nextLook);
  // A 64-bit counter: n <= S must not overflow when S is the largest int32.
  for (int64_t step = first; step <= last; ++step) {
    const bool stepped = kRange ? loop.stepKeepingRange() : loop.step();
    if (!stepped || !record(loop, capture)) return Refusal(Reason::kDiverged);
    if constexpr (kRange) {
      points.minTheta = lowerOf(loop.zoneTheta(), points.minTheta);
      points.maxTheta = higherOf(loop.zoneTheta(), points.maxTheta);
      points.minOutlet = lowerOf(loop.outletTheta(), points.minOutlet);
      points.maxOutlet = higherOf(loop.outletTheta(), points.maxOutlet);
      loop.rangeTakesStep();
    }
    if (untilLimit && loop.unsettledState().limitCaptured != 0) break;
    if (step != nextEvent) continue;
    if (step == nextCall) {
      nextCall = (step / interval + 1) * interval;
      StepView view{
          loop.stepNumber(), {loop.unsettledState().mixingNodeCount}, loop.outletTheta(), {}};
      view.zoneShare = loop.unsettledState().mixingFraction;
      if (wantsProfile) view.profile = loop.settledNodes();
      if (observer->onStep(view) == StepAction::kStop) return Refusal(Reason::kCancelled);
    }
    if (step == nextLook) {
      nextLook += kCancelEvery;
      if (run.cancel->load(std::memory_order_relaxed)) return Refusal(Reason::kCancelled);
    }
    nextEvent = nearer(nextCall, nextLook);
  }
  return std::nullopt;
}

// The mean theta of nodes 1..N in double.
inline double meanOf(std::span<const double> nodes) {
  double sum = 0;
  for (double t : nodes) sum += t;
  return nodes.empty() ? 0.0 : sum / static_cast<double>(nodes.size());
}

template <class Loop, class Record>
std::optional<Refusal> runSteps(Loop& loop, const ModelRun& run, const CaptureContext& capture,
                                ModelOutputs& out, Record record) {
  RunObserver* observer = run.observer;
  const int64_t S = run.input.stepCount;
  // The steps past the turnover, for a run that goes on to the limit.
  const int64_t last = std::min<int64_t>(INT32_MAX, S * std::max<int64_t>(1, run.turnovers));
  std::optional<Refusal> refusal;
  ThetaRange points;
  RangeKeeper range;
  const bool keepRange = observer != nullptr && observer->wantsRange();
  const auto steps = [&](int64_t first, int64_t to, bool untilLimit) {
    if (keepRange)
      return stepThrough<true>(loop, run, capture, record, points, first, to, untilLimit);
    return stepThrough<false>(loop, run, capture, record, points, first, to, untilLimit);
  };
  if (keepRange) loop.keepRange(&range);
  refusal = steps(1, S, false);
  if (!refusal && !finalizeResults(loop.state(), capture)) refusal = Refusal(Reason::kDiverged);
  if (!refusal) {
    out.turnover.reached = true;
    out.turnover.outflow = loop.unsettledState().outflowSum;
    out.turnover.outlet = loop.outletTheta();
    out.turnover.held = meanOf(loop.settledNodes());
    if (run.finalState != nullptr) *run.finalState = loop.state();
    if (last > S && loop.unsettledState().limitCaptured == 0) refusal = steps(S + 1, last, true);
  }
  if (keepRange) {
    range.add(points);
    observer->onRange(range.range());
  }
  out.stepsRun = loop.stepNumber();
  out.outflowSum = loop.unsettledState().outflowSum;
  return refusal;
}

}  // namespace tssim::model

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

#include "model/profile_capture.h"
#include "model/tank_model.h"
#include "model/theta_range.h"

namespace tssim::model {

// The steps themselves, with the range kept (kRange) or not: one loop for
// each, so that a step tests neither. `points` takes the zone's and the
// outlet's values, the same for every loop.
template <bool kRange, class Loop, class Record>
std::optional<Refusal> stepThrough(Loop& loop, const ModelRun& run, const CaptureContext& capture,
                                   Record record, ThetaRange& points) {
  RunObserver* observer = run.observer;
  const bool wantsSteps = observer != nullptr && observer->wantsSteps();
  const bool wantsProfile = wantsSteps && observer->wantsProfile();
  const int64_t interval = wantsSteps ? std::max<int32_t>(1, observer->stepInterval()) : 0;
  constexpr int64_t kCancelEvery = 1024;  // steps between looks at the cancel flag
  // The next step onStep comes after (1, then the multiples of the
  // interval), the next look at the cancel flag, and the nearer of the two,
  // the one step number a step is compared with; -1 for never.
  int64_t nextCall = wantsSteps ? 1 : -1;
  int64_t nextLook = run.cancel != nullptr ? kCancelEvery : -1;
  const auto nearer = [](int64_t a, int64_t b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); };
  int64_t nextEvent = nearer(nextCall, nextLook);
  // A 64-bit counter: n <= S must not overflow when S is the largest int32.
  for (int64_t step = 1; step <= run.input.stepCount; ++step) {
    const bool stepped = kRange ? loop.stepKeepingRange() : loop.step();
    if (!stepped || !record(loop, capture)) return Refusal(Reason::kDiverged);
    if constexpr (kRange) {
      points.minTheta = lowerOf(loop.zoneTheta(), points.minTheta);
      points.maxTheta = higherOf(loop.zoneTheta(), points.maxTheta);
      points.minOutlet = lowerOf(loop.outletTheta(), points.minOutlet);
      points.maxOutlet = higherOf(loop.outletTheta(), points.maxOutlet);
      loop.rangeTakesStep();
    }
    if (step != nextEvent) continue;
    if (step == nextCall) {
      nextCall = (step / interval + 1) * interval;
      StepView view{
          loop.stepNumber(), loop.unsettledState().mixingNodeCount, loop.outletTheta(), {}};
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

template <class Loop, class Record>
std::optional<Refusal> runSteps(Loop& loop, const ModelRun& run, const CaptureContext& capture,
                                ModelOutputs& out, Record record) {
  RunObserver* observer = run.observer;
  std::optional<Refusal> refusal;
  ThetaRange points;
  if (observer != nullptr && observer->wantsRange()) {
    RangeKeeper range;
    loop.keepRange(&range);
    refusal = stepThrough<true>(loop, run, capture, record, points);
    range.add(points);
    observer->onRange(range.range());
  } else {
    refusal = stepThrough<false>(loop, run, capture, record, points);
  }
  if (!refusal && !finalizeResults(loop.state(), capture)) refusal = Refusal(Reason::kDiverged);
  out.stepsRun = loop.stepNumber();
  out.outflowSum = loop.unsettledState().outflowSum;
  if (!refusal && run.finalState != nullptr) *run.finalState = loop.state();
  return refusal;
}

}  // namespace tssim::model

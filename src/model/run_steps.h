#pragma once
// The steps of a run, whichever the model's loop: each step and its
// captures, the observer, the cancel flag; then Eta1 and what the run leaves.
//
// A loop gives step() (false when a value stops being finite or bounded),
// stepNumber(), outletTheta(), state() (settled), unsettledState() (its
// counters and scalars), settledNodes() (theta of nodes 1..N) and
// zoneTheta() and columnBelowZone() (theta of nodes m+1..N).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>

#include "model/profile_capture.h"
#include "model/tank_model.h"
#include "model/theta_range.h"

namespace tssim::model {

template <class Loop, class Record>
std::optional<Refusal> runSteps(Loop& loop, const ModelRun& run, const CaptureContext& capture,
                                ModelOutputs& out, Record record) {
  RunObserver* observer = run.observer;
  const bool wantsSteps = observer != nullptr && observer->wantsSteps();
  const bool wantsProfile = wantsSteps && observer->wantsProfile();
  const int64_t interval = wantsSteps ? std::max<int32_t>(1, observer->stepInterval()) : 0;
  const bool wantsRange = observer != nullptr && observer->wantsRange();
  RangeKeeper range;
  std::optional<Refusal> refusal;
  // The next step onStep comes after: 1, then the multiples of the interval.
  int64_t nextCall = wantsSteps ? 1 : -1;
  // A 64-bit counter: n <= S must not overflow when S is the largest int32.
  for (int64_t step = 1; step <= run.input.stepCount; ++step) {
    if (!loop.step() || !record(loop, capture)) {
      refusal = Refusal(Reason::kDiverged);
      break;
    }
    if (wantsRange) range.add(loop.zoneTheta(), loop.columnBelowZone(), loop.outletTheta());
    if (step == nextCall) {
      nextCall = (step / interval + 1) * interval;
      StepView view{loop.stepNumber(), loop.unsettledState().mixingNodeCount, loop.outletTheta(),
                    {}};
      if (wantsProfile) view.profile = loop.settledNodes();
      if (observer->onStep(view) == StepAction::kStop) {
        refusal = Refusal(Reason::kCancelled);
        break;
      }
    }
    if (run.cancel != nullptr && (step & 1023) == 0 &&
        run.cancel->load(std::memory_order_relaxed)) {
      refusal = Refusal(Reason::kCancelled);
      break;
    }
  }
  if (wantsRange) observer->onRange(range.range());
  if (!refusal && !finalizeResults(loop.state(), capture)) refusal = Refusal(Reason::kDiverged);
  out.stepsRun = loop.stepNumber();
  out.outflowSum = loop.unsettledState().outflowSum;
  if (!refusal && run.finalState != nullptr) *run.finalState = loop.state();
  return refusal;
}

}  // namespace tssim::model

#include "model/tank_model.h"

#include <algorithm>
#include <cmath>

#include "model/mixing_zone.h"

namespace tssim::model {
namespace {

using tssim::Reason;
using tssim::Refusal;

// Tells the observer of a finished step; true when it asks to stop.
bool observerStops(tssim::RunObserver& observer, bool wantsProfile, TimeLoop& loop) {
  tssim::StepView view{
      loop.stepNumber(), loop.unsettledState().mixingNodeCount, loop.outletTheta(), {}};
  if (wantsProfile) view.profile = loop.settledNodes();
  return observer.onStep(view) == tssim::StepAction::kStop;
}

}  // namespace

std::optional<Reason> checkModelLimits(const Case& c, const Derivation& d) {
  if (c.nodeCount < 3) return Reason::kTooFewNodes;
  if (c.stepCount < 5) return Reason::kTooFewSteps;
  if (d.numbers.Ar == 0) return Reason::kZeroArchimedes;
  const double depth = zoneDepthAtStart(mixingCorrelation(c.inletShape), d.numbers.Ar, d.numbers.L);
  const float f = correlationFraction(depth, timeStepFor(c.stepCount), 1);
  if (zoneNodeCount(c.nodeCount, f) < 2) return Reason::kZoneTooSmall;
  return std::nullopt;
}

std::optional<Refusal> runTankModel(const ModelRun& run, ModelOutputs& out) {
  const Case& c = run.input;
  const Derivation& d = run.derived;
  if (const std::optional<Reason> reason = checkModelLimits(c, d)) return Refusal(*reason);

  TimeLoop loop(c, d, run.kernel);
  const CaptureContext capture{c.nodeCount,      d.grid.snapshotInterval,
                               d.numbers.Tlimit, d.grid.nodeHeights,
                               out.profiles,     out.figures,
                               run.observer,     &out.limitStep};
  tssim::RunObserver* observer = run.observer;
  const bool wantsSteps = observer != nullptr && observer->wantsSteps();
  const bool wantsProfile = wantsSteps && observer->wantsProfile();
  std::optional<Refusal> refusal;
  // A 64-bit counter: n <= S must not overflow when S is the largest int32.
  for (int64_t step = 1; step <= c.stepCount; ++step) {
    if (!loop.step() || !recordStep(loop, capture)) {
      refusal = Refusal(Reason::kDiverged);
      break;
    }
    if (wantsSteps && observerStops(*observer, wantsProfile, loop)) {
      refusal = Refusal(Reason::kCancelled);
      break;
    }
    if (run.cancel != nullptr && (step & 1023) == 0 &&
        run.cancel->load(std::memory_order_relaxed)) {
      refusal = Refusal(Reason::kCancelled);
      break;
    }
  }
  if (!refusal && !finalizeResults(loop.state(), capture)) refusal = Refusal(Reason::kDiverged);
  out.stepsRun = loop.stepNumber();
  out.outflowSum = loop.unsettledState().outflowSum;
  if (!refusal && run.finalState != nullptr) *run.finalState = loop.state();
  return refusal;
}

}  // namespace tssim::model

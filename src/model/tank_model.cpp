#include "model/tank_model.h"

#include <algorithm>
#include <cmath>

#include "model/mixing_zone.h"

namespace model {
namespace {

using tssim::Reason;
using tssim::Refusal;

Refusal refusalFor(ModelFault fault) {
  switch (fault) {
    case ModelFault::kTooFewNodes:
      return Refusal(Reason::kTooFewNodes);
    case ModelFault::kTooFewSteps:
      return Refusal(Reason::kTooFewSteps);
    case ModelFault::kZeroArchimedes:
      return Refusal(Reason::kZeroArchimedes);
    case ModelFault::kZoneTooSmall:
    case ModelFault::kNone:
      break;
  }
  return Refusal(Reason::kZoneTooSmall);
}

// Tells the observer of a finished step; true when it asks to stop.
bool observerStops(tssim::RunObserver& observer, bool wantsProfile, TimeLoop& loop) {
  tssim::StepView view{
      loop.stepNumber(), loop.unsettledState().mixingNodeCount, loop.outletTheta(), {}};
  if (wantsProfile) view.profile = loop.settledNodes();
  return observer.onStep(view) == tssim::StepAction::kStop;
}

}  // namespace

ModelFault checkModelLimits(const tscase::CaseParameters& c, const tscase::DerivedParameters& d) {
  if (c.nodeCount < 3) return ModelFault::kTooFewNodes;
  if (c.stepCount < 5) return ModelFault::kTooFewSteps;
  if (d.archimedesNumber == 0) return ModelFault::kZeroArchimedes;
  const double depth =
      zoneDepthAtStart(mixingCorrelation(c.inletShape), d.archimedesNumber, d.depthRatio);
  const float f = correlationFraction(depth, timeStepFor(c.stepCount), 1);
  if (zoneNodeCount(c.nodeCount, f) < 2) return ModelFault::kZoneTooSmall;
  return ModelFault::kNone;
}

std::optional<Refusal> runTankModel(const ModelRun& run, ModelOutputs& out) {
  const tscase::CaseParameters& c = run.casep;
  const tscase::DerivedParameters& d = run.derived;
  const ModelFault fault = checkModelLimits(c, d);
  if (fault != ModelFault::kNone) return refusalFor(fault);

  TimeLoop loop(c, d, run.kernel);
  const CaptureContext capture{c.nodeCount,  d.snapshotInterval, d.limitTheta, d.nodeHeights,
                               out.profiles, out.performance,    run.observer, &out.limitStep};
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

}  // namespace model

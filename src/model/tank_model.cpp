#include "model/tank_model.h"

#include <algorithm>
#include <cmath>

#include "app/texts.h"
#include "model/mixing_zone.h"

namespace model {
namespace {

namespace text = app::text;

std::optional<int> refuse(app::Report& report, std::string_view message) {
  report.line(app::row::kQs, message);
  return 1;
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

std::optional<int> runTankModel(const ModelRun& run, UpdateKernel kernel, TankState* finalState) {
  const tscase::CaseParameters& c = run.casep;
  const tscase::DerivedParameters& d = run.derived;
  switch (checkModelLimits(c, d)) {
    case ModelFault::kNone:
      break;
    case ModelFault::kTooFewNodes:
      return refuse(run.report, text::kTooFewNodes);
    case ModelFault::kTooFewSteps:
      return refuse(run.report, text::kTooFewSteps);
    case ModelFault::kZeroArchimedes:
      return refuse(run.report, text::kZeroArchimedes);
    case ModelFault::kZoneTooSmall:
      return refuse(run.report, text::kZoneTooSmall);
  }

  TimeLoop loop(c, d, kernel);
  const CaptureContext capture{c.nodeCount,  d.snapshotInterval, d.limitTheta, d.nodeHeights,
                               run.profiles, run.performance,    run.graphics};
  // A 64-bit counter: n <= S must not overflow when S is the largest int32.
  for (int64_t step = 1; step <= c.stepCount; ++step) {
    if (!loop.step() || !recordStep(loop, capture)) return refuse(run.report, text::kDiverged);
  }
  if (!finalizeResults(loop.state(), capture, run.report)) {
    return refuse(run.report, text::kDiverged);
  }
  if (finalState != nullptr) *finalState = loop.state();
  return std::nullopt;
}

}  // namespace model

#include "model/tank_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "app/texts.h"
#include "model/mixing_zone.h"

namespace model {
namespace {

namespace text = app::text;

float timeStepOf(int32_t stepCount) { return static_cast<float>(1.0 / stepCount); }

// The mirror about node N gives the outlet zero gradient.
void setBottomGhosts(TankState& s, int n) {
  const auto N = static_cast<size_t>(n);
  s.theta[N + 1] = s.theta[N - 1];
  s.theta[N + 2] = s.theta[N - 2];
}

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
  const float f = correlationFraction(depth, timeStepOf(c.stepCount), 1);
  if (zoneNodeCount(c.nodeCount, f) < 2) return ModelFault::kZoneTooSmall;
  return ModelFault::kNone;
}

void initTankState(TankState& s, const tscase::CaseParameters& c,
                   const tscase::DerivedParameters& d) {
  s = TankState{};  // theta, thetaNew and the terms all start at 0
  s.timeStep = timeStepOf(c.stepCount);
  s.nodeSpacing = static_cast<float>(static_cast<double>(d.depthRatio) / c.nodeCount);
}

StepContext makeStepContext(const TankState& s, const tscase::CaseParameters& c,
                            const tscase::DerivedParameters& d, UpdateKernel kernel) {
  return {c.nodeCount,
          zoneDepthAtStart(mixingCorrelation(c.inletShape), d.archimedesNumber, d.depthRatio),
          makeUpdateConstants(d.diffusionNumber, d.depthRatio, s.nodeSpacing, s.timeStep), kernel};
}

bool advanceTankState(TankState& s, const StepContext& ctx, int& uniformEnd) {
  const int N = ctx.nodeCount;
  const auto n = static_cast<size_t>(N);
  s.mixingFraction = correlationFraction(ctx.depthAtStart, s.timeStep, s.stepNumber);
  s.mixingNodeCount = zoneNodeCount(N, s.mixingFraction);
  const auto m = static_cast<size_t>(s.mixingNodeCount);
  mixZone(s, N, uniformEnd);
  bool finite = std::isfinite(s.mixedTheta);
  if (m < n - 1) {
    setBottomGhosts(s, N);  // before the boundary values: at m = N-2 the
    setZoneBoundary(s);     // ghost keeps the start-of-step theta[N-2]
    finite = ctx.kernel(s.theta.data(), s.thetaNew.data(), s.diffusionPrev.data(),
                        s.advectionPrev.data(), static_cast<int>(m) + 1, N, ctx.constants) &&
             finite;
    s.diffusionTerm = s.diffusionPrev[n];
    s.advectionTerm = s.advectionPrev[n];
  }
  // When m = N-1 nothing below the zone is computed: node N keeps its last
  // value, and so do the ghosts and the previous terms.
  fillMixingZone(s);
  // Copy back nodes 1..N; index 0 and the ghosts stay as they are. Nodes
  // 1..m take the mixed theta directly, which is what thetaNew holds there.
  std::fill(s.theta.begin() + 1, s.theta.begin() + 1 + static_cast<long>(m), s.mixedTheta);
  std::memcpy(s.theta.data() + m + 1, s.thetaNew.data() + m + 1, (n - m) * sizeof(double));
  uniformEnd = static_cast<int>(m);
  return finite;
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

  auto state = std::make_unique<TankState>();
  TankState& s = *state;
  initTankState(s, c, d);
  const StepContext ctx = makeStepContext(s, c, d, kernel);
  const CaptureContext capture{c.nodeCount,  d.snapshotInterval, d.limitTheta, d.nodeHeights,
                               run.profiles, run.performance,    run.graphics};
  // Before step 1 every node holds 0.
  int uniformEnd = c.nodeCount;
  // A 64-bit counter: n <= S must not overflow when S is the largest int32.
  for (int64_t step = 1; step <= c.stepCount; ++step) {
    s.stepNumber = static_cast<int32_t>(step);
    if (!advanceTankState(s, ctx, uniformEnd) || !recordStep(s, capture)) {
      return refuse(run.report, text::kDiverged);
    }
  }
  if (!finalizeResults(s, capture, run.report)) return refuse(run.report, text::kDiverged);
  if (finalState != nullptr) *finalState = s;
  return std::nullopt;
}

}  // namespace model

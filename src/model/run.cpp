// A whole run as the library offers it: derive, check, step, capture.

#include "tssim/run.h"

#include <algorithm>
#include <memory>

#include "model/conserving_loop.h"
#include "model/mixing_zone.h"
#include "model/tank_model.h"

namespace tssim {

namespace {

// Positions 0..N of a profile; none for a node count the model never ran.
std::span<const float> positionsOf(const Profile& p, int nodeCount) {
  if (nodeCount < 0 || nodeCount >= kProfileCapacity) return {};
  return std::span(p).first(static_cast<size_t>(nodeCount + 1));
}

}  // namespace

double diffusionNumberOf(const Case& c, const DerivedNumbers& numbers) {
  const double dt = model::timeStepFor(c.stepCount);
  const double dz = static_cast<float>(static_cast<double>(numbers.L) / c.nodeCount);
  return static_cast<double>(numbers.K) * dt / (dz * dz);
}

namespace {

// The zone of step 1 in a run of N cells.
model::StepZone firstStepZoneOf(const Case& c, const DerivedNumbers& numbers, int n) {
  const double depth =
      model::zoneDepthAtStart(model::mixingCorrelation(c.inletShape), numbers.Ar, numbers.L);
  return model::zoneOfStep(depth, n, model::timeStepFor(c.stepCount), 1);
}

}  // namespace

int zoneCellsAtStepOne(const Case& c, const DerivedNumbers& numbers) {
  return firstStepZoneOf(c, numbers, c.nodeCount).cells;
}

float zoneShareAtStepOne(const Case& c, const DerivedNumbers& numbers) {
  return firstStepZoneOf(c, numbers, c.nodeCount).share;
}

int nodesForTwoZoneCells(const Case& c, const DerivedNumbers& numbers) {
  // The share at step 1 does not depend on N, so the zone grows with N.
  for (int n = std::max<int>(3, c.nodeCount); n <= kMaxNodeCount; ++n) {
    if (firstStepZoneOf(c, numbers, n).cells >= 2) return n;
  }
  return 0;
}

std::string_view modelKey(Model model) {
  return model == Model::kConserving ? "conserving" : "seed";
}

std::optional<Model> modelFromKey(std::string_view key) {
  if (key == "seed") return Model::kSeed;
  if (key == "conserving") return Model::kConserving;
  return std::nullopt;
}

std::span<const float> RunResult::snapshot(int k) const {
  return positionsOf(profiles.snapshots.at(static_cast<size_t>(k)), input.nodeCount);
}

std::span<const float> RunResult::limitProfile() const {
  return positionsOf(profiles.limit, input.nodeCount);
}

RunResult run(const Case& c, const RunOptions& options) {
  // The grid holds 1001 heights: kept off the caller's stack.
  auto derivation = std::make_unique<Derivation>(derive(c));
  return run(c, *derivation, options);
}

RunResult run(const Case& c, const Derivation& derivation, const RunOptions& options) {
  RunResult result;
  result.input = c;
  result.model = options.model;
  // The reader refuses these before a run; a case made in code may hold them.
  if (c.nodeCount > kMaxNodeCount) {
    result.refusal = Refusal(Reason::kTooManyNodes);
    return result;
  }
  result.refusal = derivation.refusal;
  if (result.refusal) return result;
  result.derived = derivation.numbers;
  model::ModelOutputs out{result.profiles, result.figures, 0, 0, 0, {}};
  model::ModelRun modelRun{c, derivation};
  modelRun.observer = options.observer;
  modelRun.cancel = options.cancel;
  if (options.model == Model::kConserving) modelRun.turnovers = std::max(1, options.turnovers);
  result.refusal = options.model == Model::kConserving ? model::runConservingModel(modelRun, out)
                                                       : model::runTankModel(modelRun, out);
  result.limitStep = out.limitStep;
  result.outflowSum = out.outflowSum;
  result.stepsRun = out.stepsRun;
  result.turnover = out.turnover;
  return result;
}

RunResult run(const CaseReading& reading, const RunOptions& options) {
  if (!reading.refusal) return run(reading.values, options);
  RunResult result;
  result.input = reading.values;
  result.model = options.model;
  result.refusal = reading.refusal;
  return result;
}

std::optional<Refusal> refusalBeforeFirstStep(const Case& c, Model model) {
  const Derivation d = derive(c);
  if (d.refusal) return d.refusal;
  if (const std::optional<Reason> reason = model::checkModelLimits(c, d, model)) {
    return Refusal(*reason);
  }
  return std::nullopt;
}

}  // namespace tssim

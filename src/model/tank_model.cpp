/*
 * Turns a case away before any state is allocated, then builds the time loop and hands it to
 * runSteps with a per-step recording callback.
 */
#include "model/tank_model.h"

#include <algorithm>
#include <cmath>

#include "model/mixing_zone.h"
#include "model/run_steps.h"

namespace tssim::model {

std::optional<Reason> checkModelLimits(const Case& c, const Derivation& d, Model model) {
  if (c.nodeCount < 3) return Reason::kTooFewNodes;
  if (c.stepCount < 5) return Reason::kTooFewSteps;
  if (d.numbers.Ar == 0) return Reason::kZeroArchimedes;
  // Tested last, so the zone is sized only once Ar is known to be nonzero.
  if (model == Model::kSeed && zoneCellsAtStepOne(c, d.numbers) < 2) return Reason::kZoneTooSmall;
  return std::nullopt;
}

std::optional<Refusal> runTankModel(const ModelRun& run, ModelOutputs& out) {
  const Case& c = run.input;
  const Derivation& d = run.derived;
  // The model argument defaults to kSeed, so the two-node zone limit applies here.
  if (const std::optional<Reason> reason = checkModelLimits(c, d)) return Refusal(*reason);

  // Must follow the check: the constructor divides by stepCount and nodeCount.
  TimeLoop loop(c, d, run.kernel);
  const CaptureContext capture{c.nodeCount,      d.grid.snapshotInterval,
                               d.numbers.Tlimit, d.grid.nodeHeights,
                               out.profiles,     out.figures,
                               run.observer,     &out.limitStep};
  return runSteps(loop, run, capture, out,
                  [](TimeLoop& l, const CaptureContext& k) { return recordStep(l, k); });
}

}  // namespace tssim::model

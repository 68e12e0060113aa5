#pragma once
// The tank model over one turnover: the mixing zone at the top, advection
// and diffusion below it, the bottom boundary, and what each step keeps.

#include <atomic>
#include <optional>

#include "case/derivation.h"
#include "model/profile_capture.h"
#include "model/tank_state.h"
#include "model/update_kernel.h"
#include "tssim/case.h"
#include "tssim/observer.h"
#include "tssim/refusal.h"
#include "tssim/run.h"

namespace tssim::model {

// The limits a model needs, checked before the first step: N >= 3, S >= 5
// (a snapshot interval of at least 1), Ar > 0 for the power, and for the
// seed's model a mixing zone of at least two nodes in step 1, as step 1
// computes it (the conserving model mixes a zone of any size, whole cells
// and a part). Returns why the case cannot run, or nothing when it can.
std::optional<Reason> checkModelLimits(const Case& c, const Derivation& d,
                                       Model model = Model::kSeed);

// What a run writes into.
struct ModelOutputs {
  Profiles& profiles;
  Figures& figures;
  int32_t limitStep = 0;  // the step of the limit capture, 0 when never
  double outflowSum = 0;  // at the end of the steps run
  int32_t stepsRun = 0;
  // At the end of the first turnover (step S), when the run got there.
  TurnoverEnd turnover;
};

struct ModelRun {
  const Case& input;
  const Derivation& derived;
  UpdateKernel kernel = bestUpdateKernel();
  tssim::RunObserver* observer = nullptr;
  const std::atomic<bool>* cancel = nullptr;  // looked at every 1024 steps
  TankState* finalState = nullptr;            // receives the state after step S, when set
  // Steps past the turnover, until the outflow passes the supply limit: at
  // most this many turnovers in all (1: the turnover alone).
  int32_t turnovers = 1;
};

// Runs the time loop. Refuses a case outside the model's limits, stops a run
// whose values stop being finite, and one its observer stops.
std::optional<tssim::Refusal> runTankModel(const ModelRun& run, ModelOutputs& out);

}  // namespace tssim::model

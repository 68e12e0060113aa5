#pragma once
// The tank model over one turnover: the mixing zone at the top, advection
// and diffusion below it, the bottom boundary, and what each step keeps.

#include <atomic>
#include <optional>

#include "case/case_parameters.h"
#include "case/derived_parameters.h"
#include "model/profile_capture.h"
#include "model/tank_state.h"
#include "model/update_kernel.h"
#include "tssim/observer.h"
#include "tssim/refusal.h"

namespace model {

// Why a case cannot run; kNone when it can.
enum class ModelFault { kNone, kTooFewNodes, kTooFewSteps, kZeroArchimedes, kZoneTooSmall };

// The limits the model needs, checked before the first step: N >= 3, S >= 5
// (a snapshot interval of at least 1), Ar > 0 for the power, and a mixing
// zone of at least two nodes in step 1, as step 1 computes it.
ModelFault checkModelLimits(const tscase::CaseParameters& c, const tscase::DerivedParameters& d);

// What a run writes into.
struct ModelOutputs {
  ProfileStore& profiles;
  PerformanceResults& performance;
  int32_t limitStep = 0;  // the step of the limit capture, 0 when never
  double outflowSum = 0;  // at the end of the steps run
  int32_t stepsRun = 0;
};

struct ModelRun {
  const tscase::CaseParameters& casep;
  const tscase::DerivedParameters& derived;
  UpdateKernel kernel = bestUpdateKernel();
  tssim::RunObserver* observer = nullptr;
  const std::atomic<bool>* cancel = nullptr;  // looked at every 1024 steps
  TankState* finalState = nullptr;            // receives the state after the last step, when set
};

// Runs the time loop. Refuses a case outside the model's limits, stops a run
// whose values stop being finite, and one its observer stops.
std::optional<tssim::Refusal> runTankModel(const ModelRun& run, ModelOutputs& out);

}  // namespace model

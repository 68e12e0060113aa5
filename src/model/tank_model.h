#pragma once
// The tank model over one turnover: the mixing zone at the top, advection
// and diffusion below it, the bottom boundary, and what each step keeps.

#include <optional>

#include "app/report.h"
#include "case/case_parameters.h"
#include "case/derived_parameters.h"
#include "model/profile_capture.h"
#include "model/tank_state.h"
#include "model/update_kernel.h"
#include "plot/graphics.h"

namespace model {

// Why a case cannot run; kNone when it can.
enum class ModelFault { kNone, kTooFewNodes, kTooFewSteps, kZeroArchimedes, kZoneTooSmall };

// The limits the model needs, checked before the first step: N >= 3, S >= 5
// (a snapshot interval of at least 1), Ar > 0 for the power, and a mixing
// zone of at least two nodes in step 1, as step 1 computes it.
ModelFault checkModelLimits(const tscase::CaseParameters& c, const tscase::DerivedParameters& d);

struct ModelRun {
  const tscase::CaseParameters& casep;
  const tscase::DerivedParameters& derived;
  ProfileStore& profiles;
  PerformanceResults& performance;
  plot::Graphics& graphics;
  app::Report& report;
};

// Runs the time loop and shows Qs, Etas and Eta1. Refuses a case outside the
// model's limits, and stops a run whose values stop being finite, with a
// message in row 20. Returns the exit status when the run must end here.
// `finalState`, when given, receives the state after the last step.
std::optional<int> runTankModel(const ModelRun& run, UpdateKernel kernel = bestUpdateKernel(),
                                TankState* finalState = nullptr);

}  // namespace model

#pragma once
// The time loop written plainly, node by node and sum by sum, as a yardstick
// for the shipped loop: same results, no shortcuts.

#include "case/case_parameters.h"
#include "case/derived_parameters.h"
#include "model/profile_capture.h"
#include "model/tank_state.h"

namespace bench {

void referenceTankModel(const tscase::CaseParameters& c, const tscase::DerivedParameters& d,
                        model::TankState& s, model::ProfileStore& profiles,
                        model::PerformanceResults& performance);

}  // namespace bench

#pragma once
// The time loop written plainly, node by node and sum by sum, as a yardstick
// for the shipped loop: same results, no shortcuts.

#include "case/derivation.h"
#include "model/profile_capture.h"
#include "model/tank_state.h"
#include "tssim/case.h"

namespace tssim_test {

void referenceTankModel(const tssim::Case& c, const tssim::Derivation& d,
                        tssim::model::TankState& s, tssim::Profiles& profiles,
                        tssim::Figures& figures);

}  // namespace tssim_test

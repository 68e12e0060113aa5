#pragma once
// Whether the explicit update of a case is stable: the diffusion and Courant
// numbers, and the growth of the worst mode of the linear update.

#include <string_view>

#include "tssim/case.h"
#include "tssim/run.h"

namespace check {

struct Stability {
  double diffusionNumber = 0;  // K dt / dz^2
  double diffusionLimit = 0;   // 3/16
  double courant = 0;          // L dt / dz = N / S
  double growthPerStep = 0;    // the largest |xi| over the modes below the zone at step 1
  double growthOverRunLog10 = 0;
  std::string_view verdict;  // "stable", "marginal", "unstable"
};

// The diffusion number at which the update stops being stable for the
// shortest wave, with no advection: 3/16.
double diffusionLimit();

// The analysis of a case whose derivation succeeded, with m the size of its
// mixing zone at step 1 (the nodes below it are the ones updated).
Stability analyseStability(const tssim::Case& c, const tssim::DerivedNumbers& d, int m);

// The verdict for a growth over the run of 10^log10Growth.
std::string_view stabilityVerdict(double log10Growth);

}  // namespace check

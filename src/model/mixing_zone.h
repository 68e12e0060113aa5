#pragma once
// The inlet mixing zone: nodes 1..m are fully mixed by the inflow. Its depth
// follows from the Archimedes number of the inlet and grows with time.

#include <cstdint>

#include "model/tank_state.h"

namespace tssim::model {

struct MixingCorrelation {
  double coefficient;  // c: 0.7 for a pipe, 2.0 for a weir or slot
  double exponent;     // e: -0.5 for a pipe, -0.6 for a weir or slot
};

MixingCorrelation mixingCorrelation(int16_t inletShape);

// The constant first term of the correlation, (Ar^e * c) / L.
double zoneDepthAtStart(const MixingCorrelation& k, float archimedesNumber, float depthRatio);

// The correlation value of step n, rounded to float:
//   f = (Ar^e * c) / L + (dt * 0.4) * n
float correlationFraction(double depthAtStart, float timeStep, int32_t stepNumber);

// N * f truncated toward zero and limited to 0..N-1 (a NaN gives 0).
int16_t zoneNodeCount(int nodeCount, float fraction);

// The fraction used, m / N, rounded to float.
float usedFraction(int m, int nodeCount);

// exp(-dt / f), the zone's decay over one step: (-dt) / f is formed from the
// two floats in double.
double zoneDecay(float timeStep, float fraction);

// The rest of computeMixingZone once m, the serial sum of theta[2..m], the
// fraction used (m / N) and the decay are known: the zone mean; the mixed
// theta.
void finishMixingZone(TankState& s, double zoneSum, float fraction, double decay);

// theta[m] = mixed theta; theta[m-1] = 2 * mixed - theta[m+1], which makes
// theta linear across node m for the stencils of nodes m+1 and m+2.
void setZoneBoundary(double* theta, int m, double mixedTheta);

}  // namespace tssim::model

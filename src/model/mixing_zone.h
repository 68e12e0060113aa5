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

// The mixing zone of one step, as the correlation gives it: the one place
// the seed's loop, the conserving loop, the heat ledger, the model's limits,
// the stability analysis and the run's checks take it from.
struct StepZone {
  float share = 0;   // f: the zone's share of the depth, the correlation's value as a float
  int cells = 0;     // its whole cells, N f truncated and limited to 0..N-1 (the seed's zone, m)
  double size = 0;   // its size in cells, N f limited to 0..N-1: whole cells and a part
  double part() const { return size - cells; }  // of the next cell, 0 <= part < 1
};

// The zone of step n of a run of N cells: f from the correlation, then
//   cells = zoneNodeCount(N, f), size = N f within [0, N - 1]
// (a NaN gives an empty zone).
StepZone zoneOfStep(double depthAtStart, int nodeCount, float timeStep, int32_t stepNumber);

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

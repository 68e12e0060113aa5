/*
 * Sizes the fully mixed nodes and works out their common theta. The starting depth is constant
 * over a run; each step's share follows from it, then the node count, the fraction used and the
 * decay. These feed finishMixingZone, whose mixed theta setZoneBoundary hands to the column.
 */
#include "model/mixing_zone.h"

#include <algorithm>
#include <cmath>

#include "model/exact_math.h"

namespace tssim::model {

MixingCorrelation mixingCorrelation(int16_t inletShape) {
  return inletShape == 0 ? MixingCorrelation{0.7, -0.5} : MixingCorrelation{2.0, -0.6};
}

double zoneDepthAtStart(const MixingCorrelation& k, float archimedesNumber, float depthRatio) {
  return (exactPow(static_cast<double>(archimedesNumber), k.exponent) * k.coefficient) /
         static_cast<double>(depthRatio);
}

// Multiplying by the step number, not adding up increments, keeps rounding errors from
// accumulating.
float correlationFraction(double depthAtStart, float timeStep, int32_t stepNumber) {
  // 0.4 times the elapsed time n * dt, in the zone's own units.
  return static_cast<float>(depthAtStart + (static_cast<double>(timeStep) * 0.4) *
                                               static_cast<double>(stepNumber));
}

// The cap is tested before the cast, so an infinite product never reaches the integer conversion.
// With N = 100, a product of 25.7 gives 25 and 99.5 gives 99.
int16_t zoneNodeCount(int nodeCount, float fraction) {
  const double product = static_cast<double>(nodeCount) * static_cast<double>(fraction);
  if (!(product >= 0)) return 0;  // negative or NaN
  if (product >= nodeCount - 1) return static_cast<int16_t>(nodeCount - 1);
  return static_cast<int16_t>(product);
}

StepZone zoneOfStep(double depthAtStart, int nodeCount, float timeStep, int32_t stepNumber) {
  StepZone z;
  z.share = correlationFraction(depthAtStart, timeStep, stepNumber);
  z.cells = zoneNodeCount(nodeCount, z.share);
  const double product = static_cast<double>(nodeCount) * static_cast<double>(z.share);
  z.size = !(product >= 0) ? 0.0 : std::min(product, static_cast<double>(nodeCount - 1));
  return z;
}

float usedFraction(int m, int nodeCount) {
  return static_cast<float>(static_cast<double>(m) / nodeCount);
}

double zoneDecay(float timeStep, float fraction) {
  return exactExp(static_cast<double>(-timeStep) / static_cast<double>(fraction));
}

void finishMixingZone(TankState& s, double zoneSum, float fraction, double decay) {
  s.mixingFraction = fraction;
  s.zoneMean = zoneSum / (s.mixingNodeCount - 1);
  // The zone relaxes from its mean toward the inlet theta 1 with the time
  // constant f, its share of the tank volume in turnovers.
  s.mixedTheta = 1.0 - decay * (1.0 - s.zoneMean);
}

// Overwrites a zone node, so seedHeatLedger refills nodes 1..m after the column update.
void setZoneBoundary(double* theta, int m, double mixedTheta) {
  theta[m] = mixedTheta;
  theta[m - 1] = 2.0 * mixedTheta - theta[m + 1];
}

}  // namespace tssim::model

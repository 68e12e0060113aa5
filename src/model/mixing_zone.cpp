#include "model/mixing_zone.h"

#include <algorithm>
#include <cmath>

#include "model/zone_sum.h"

namespace model {

MixingCorrelation mixingCorrelation(int16_t inletShape) {
  return inletShape == 0 ? MixingCorrelation{0.7, -0.5} : MixingCorrelation{2.0, -0.6};
}

double zoneDepthAtStart(const MixingCorrelation& k, float archimedesNumber, float depthRatio) {
  return (std::pow(static_cast<double>(archimedesNumber), k.exponent) * k.coefficient) /
         static_cast<double>(depthRatio);
}

float correlationFraction(double depthAtStart, float timeStep, int32_t stepNumber) {
  // 0.4 times the elapsed time n * dt, in the zone's own units.
  return static_cast<float>(depthAtStart +
                            (static_cast<double>(timeStep) * 0.4) * static_cast<double>(stepNumber));
}

int16_t zoneNodeCount(int nodeCount, float fraction) {
  const double product = static_cast<double>(nodeCount) * static_cast<double>(fraction);
  if (!(product >= 0)) return 0;  // negative or NaN
  if (product >= nodeCount - 1) return static_cast<int16_t>(nodeCount - 1);
  return static_cast<int16_t>(product);
}

void mixZone(TankState& s, int nodeCount, int uniformEnd) {
  const int m = s.mixingNodeCount;
  s.mixingFraction = static_cast<float>(static_cast<double>(m) / nodeCount);
  // Serial sum of theta[2..m], each partial sum rounded to double. Nodes
  // 2..uniformEnd hold one value, so that part advances binade by binade.
  const int uniform = std::min(m, uniformEnd);
  double sum = uniform >= 2 ? addRepeatedly(0.0, s.theta[2], uniform - 1) : 0.0;
  for (int i = std::max(uniform + 1, 2); i <= m; ++i) sum = sum + s.theta[static_cast<size_t>(i)];
  s.zoneMean = sum / (m - 1);
  // The zone relaxes from its mean toward the inlet theta 1 with the time
  // constant f, its share of the tank volume in turnovers.
  const double decay = static_cast<double>(-s.timeStep) / static_cast<double>(s.mixingFraction);
  s.mixedTheta = 1.0 - std::exp(decay) * (1.0 - s.zoneMean);
}

void setZoneBoundary(TankState& s) {
  const auto m = static_cast<size_t>(s.mixingNodeCount);
  s.theta[m] = s.mixedTheta;
  s.theta[m - 1] = 2.0 * s.mixedTheta - s.theta[m + 1];  // theta linear across node m
}

void fillMixingZone(TankState& s) {
  std::fill(s.thetaNew.begin() + 1, s.thetaNew.begin() + 1 + s.mixingNodeCount, s.mixedTheta);
}

}  // namespace model

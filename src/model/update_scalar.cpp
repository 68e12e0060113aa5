/*
 * Advances theta one node at a time and derives the constants the update needs. One template holds
 * the arithmetic; the plain and the widening entry points instantiate it without and with range
 * tracking, and the ranged one goes through the widening one. State between steps lives in the
 * caller's half-term array, so steps must run in time order on the same array.
 */
#include <cmath>

#include "model/update_kernel.h"

namespace tssim::model {

UpdateConstants makeUpdateConstants(float diffusionNumber, float depthRatio, float nodeSpacing,
                                    float timeStep) {
  const double dz = nodeSpacing;
  // Widened before multiplying, so the products round as doubles: K = 3, L = 3 and dz = 0.5 give 3
  // / 3 = 1 and 3 / 6 = 0.5.
  return {static_cast<double>(diffusionNumber) / ((dz * 12.0) * dz),
          static_cast<double>(depthRatio) / (dz * 12.0), static_cast<double>(timeStep)};
}

namespace {

template <bool kRange>
inline bool updateScalar(const double* t, double* thetaNew, float* diffusionPrev,
                         float* advectionPrev, double* halfPrevious, int first, int last,
                         const UpdateConstants& k, double& low, double& high) {
  bool finite = true;
  for (int i = first; i <= last; ++i) {
    // D: K times the fourth-order second difference (-1, 16, -30, 16, -1) / (12 dz^2).
    const float d = static_cast<float>(
        k.diffusionFactor *
        ((((-t[i - 2] + 16.0 * t[i - 1]) - 30.0 * t[i]) + 16.0 * t[i + 1]) - t[i + 2]));
    // A: L times the fourth-order first difference (1, -8, 0, 8, -1) / (12 dz).
    const float a = static_cast<float>(k.advectionFactor *
                                       (((t[i - 2] - 8.0 * t[i - 1]) + 8.0 * t[i + 1]) - t[i + 2]));
    // Adams-Bashforth: ((D - A) * 1.5 - (Dprev - Aprev) * 0.5) * dt + theta,
    // the previous half kept from the step before.
    const double difference = static_cast<double>(d) - static_cast<double>(a);
    // With D - A = 2, a kept half of 0.5, dt = 0.5 and theta 10 this is (3 - 0.5) * 0.5 + 10 =
    // 11.25, and the half kept for the next step is 1.
    const double next = (difference * 1.5 - halfPrevious[i]) * k.timeStep + t[i];
    // Later nodes still read t[i - 1] and t[i], so thetaNew must not overlap theta.
    thetaNew[i] = next;
    // This one test covers both arrays: advectionPrev must be non-null whenever diffusionPrev is.
    if (diffusionPrev != nullptr) {
      diffusionPrev[i] = d;
      advectionPrev[i] = a;
    }
    halfPrevious[i] = difference * 0.5;
    // No early exit: the nodes after a non-finite one are still written. An empty range returns
    // true.
    finite = finite && std::isfinite(next);
    if constexpr (kRange) {
      low = lowerOf(next, low);
      high = higherOf(next, high);
    }
  }
  return finite;
}

}  // namespace

bool updateNodesScalar(const double* t, double* thetaNew, float* diffusionPrev,
                       float* advectionPrev, double* halfPrevious, int first, int last,
                       const UpdateConstants& k) {
  double unused = 0;
  return updateScalar<false>(t, thetaNew, diffusionPrev, advectionPrev, halfPrevious, first, last,
                             k, unused, unused);
}

bool updateNodesScalarWidening(const double* t, double* thetaNew, double* halfPrevious, int first,
                               int last, const UpdateConstants& k, double& low, double& high) {
  return updateScalar<true>(t, thetaNew, nullptr, nullptr, halfPrevious, first, last, k, low, high);
}

bool updateNodesScalarRanged(const double* t, double* thetaNew, double* halfPrevious, int first,
                             int last, const UpdateConstants& k, const RangeLanes& from,
                             RangeLanes& to) {
  // Copies all eight lanes; only lane 0 is widened below, so the other seven keep what `from`
  // held.
  to = from;
  return updateNodesScalarWidening(t, thetaNew, halfPrevious, first, last, k, to.low[0],
                                   to.high[0]);
}

}  // namespace tssim::model

#pragma once
// One update kernel written once for a vector of doubles; included by the
// SSE2 and the AVX2 translation unit with their own vector type. Each lane
// does exactly the scalar node's operations in the scalar order: the
// conversions to float and back are the roundings of the stored terms.
//
// Expected from the includer: VD (vector of doubles), VF (vector of as many
// floats), LANES, and loadd/storef/... helpers named below.

#include "model/update_kernel.h"

namespace model::simd {

inline bool updateNodes(const double* t, double* thetaNew, float* diffusionPrev,
                        float* advectionPrev, double* halfPrevious, int first, int last,
                        const UpdateConstants& k) {
  const VD c16 = splat(16.0), c30 = splat(30.0), c8 = splat(8.0);
  const VD c15 = splat(1.5), c05 = splat(0.5);
  const VD cd = splat(k.diffusionFactor), ca = splat(k.advectionFactor);
  const VD dt = splat(k.timeStep);
  // next - next is +0 for a finite value and NaN otherwise; OR-ing the bits
  // keeps the check off the loop's critical path.
  VD check = splat(0.0);
  int i = first;
  for (; i + LANES - 1 <= last; i += LANES) {
    const VD m2 = loadd(t + i - 2), m1 = loadd(t + i - 1), c0 = loadd(t + i);
    const VD p1 = loadd(t + i + 1), p2 = loadd(t + i + 2);
    const VD s2 = sub(add(sub(add(neg(m2), mul(c16, m1)), mul(c30, c0)), mul(c16, p1)), p2);
    const VD s1 = sub(add(sub(m2, mul(c8, m1)), mul(c8, p1)), p2);
    const VF d = toFloat(mul(cd, s2));
    const VF a = toFloat(mul(ca, s1));
    const VD difference = sub(toDouble(d), toDouble(a));
    const VD next = add(mul(sub(mul(difference, c15), loadd(halfPrevious + i)), dt), c0);
    stored(thetaNew + i, next);
    storef(diffusionPrev + i, d);
    storef(advectionPrev + i, a);
    stored(halfPrevious + i, mul(difference, c05));
    check = orBits(check, sub(next, next));
  }
  const bool tailFinite =
      i > last ||
      updateNodesScalar(t, thetaNew, diffusionPrev, advectionPrev, halfPrevious, i, last, k);
  return allZero(check) && tailFinite;
}

}  // namespace model::simd

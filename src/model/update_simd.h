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
  const VD c30 = splat(30.0), c8 = splat(8.0);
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
    // -m2 + 16 m1 is 16 m1 - m2 exactly (IEEE subtraction adds the negated
    // operand, and addition commutes), so no negation is needed.
    // 16 x is 8 x + 8 x exactly (doubling is exact, and overflows as the
    // product does), which moves two products from the multipliers to the adders.
    const VD m1x8 = mul(c8, m1), p1x8 = mul(c8, p1);
    const VD s2 = sub(add(sub(sub(add(m1x8, m1x8), m2), mul(c30, c0)), add(p1x8, p1x8)), p2);
    const VD s1 = sub(add(sub(m2, m1x8), p1x8), p2);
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
  const bool tailFinite = i > last || updateNodesScalar(t, thetaNew, diffusionPrev, advectionPrev,
                                                        halfPrevious, i, last, k);
  return allZero(check) && tailFinite;
}

}  // namespace model::simd

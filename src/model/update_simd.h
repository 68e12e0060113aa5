#pragma once
// One update kernel written once for a vector of doubles; included by the
// SSE2, AVX2 and AVX-512F translation units with their own vector type. Each
// lane does exactly the scalar node's operations in the scalar order: the
// conversions to float and back are the roundings of the stored terms.
//
// Expected from the includer: VD (vector of doubles), VF (vector of as many
// floats), LANES, and the splat/loadd/stored/storef/add/sub/mul/orBits/
// toFloat/toDouble/allZero helpers.
//
// Everything here has internal linkage: each translation unit gets its own
// copy for its own vector type. With external linkage the copies would share
// names, and an unoptimised build could link one unit's calls to another's.

#include "model/update_kernel.h"

namespace model::simd {
namespace {

struct Constants {
  VD c30, c8, c15, c05, cd, ca, dt;
};

inline Constants constantsOf(const UpdateConstants& k) {
  return {splat(30.0),
          splat(8.0),
          splat(1.5),
          splat(0.5),
          splat(k.diffusionFactor),
          splat(k.advectionFactor),
          splat(k.timeStep)};
}

// Whole vectors of memory.
struct WholeVectors {
  VD load(const double* p) const { return loadd(p); }
  void store(double* p, VD v) const { stored(p, v); }
  void storeFloats(float* p, VF v) const { storef(p, v); }
};

// Nodes i .. i + LANES - 1; `io` reads and writes memory. Returns next - next,
// which is +0 in a lane whose new value is finite and NaN otherwise.
template <typename Io>
inline VD updateVector(const Io& io, int i, const double* t, double* thetaNew, float* diffusionPrev,
                       float* advectionPrev, double* halfPrevious, const Constants& c) {
  const VD m2 = io.load(t + i - 2), m1 = io.load(t + i - 1), c0 = io.load(t + i);
  const VD p1 = io.load(t + i + 1), p2 = io.load(t + i + 2);
  // -m2 + 16 m1 is 16 m1 - m2 exactly (IEEE subtraction adds the negated
  // operand, and addition commutes), so no negation is needed.
  // 16 x is 8 x + 8 x exactly (doubling is exact, and overflows as the
  // product does), which moves two products from the multipliers to the adders.
  const VD m1x8 = mul(c.c8, m1), p1x8 = mul(c.c8, p1);
  const VD s2 = sub(add(sub(sub(add(m1x8, m1x8), m2), mul(c.c30, c0)), add(p1x8, p1x8)), p2);
  const VD s1 = sub(add(sub(m2, m1x8), p1x8), p2);
  const VF d = toFloat(mul(c.cd, s2));
  const VF a = toFloat(mul(c.ca, s1));
  const VD difference = sub(toDouble(d), toDouble(a));
  const VD next = add(mul(sub(mul(difference, c.c15), io.load(halfPrevious + i)), c.dt), c0);
  io.store(thetaNew + i, next);
  io.storeFloats(diffusionPrev + i, d);
  io.storeFloats(advectionPrev + i, a);
  io.store(halfPrevious + i, mul(difference, c.c05));
  return sub(next, next);
}

// The whole range: full vectors, then `tail` for the nodes left over, which
// returns false when one of them is not finite.
template <typename Tail>
inline bool updateNodes(const double* t, double* thetaNew, float* diffusionPrev,
                        float* advectionPrev, double* halfPrevious, int first, int last,
                        const UpdateConstants& k, Tail tail) {
  const Constants c = constantsOf(k);
  // OR-ing the bits of next - next keeps the check off the loop's critical path.
  VD check = splat(0.0);
  int i = first;
  for (; i + LANES - 1 <= last; i += LANES) {
    check = orBits(check, updateVector(WholeVectors{}, i, t, thetaNew, diffusionPrev, advectionPrev,
                                       halfPrevious, c));
  }
  const bool tailFinite = i > last || tail(i, c);
  return allZero(check) && tailFinite;
}

// The leftover nodes one at a time.
inline auto scalarTail(const double* t, double* thetaNew, float* diffusionPrev,
                       float* advectionPrev, double* halfPrevious, int last,
                       const UpdateConstants& k) {
  return [=, &k](int i, const Constants&) {
    return updateNodesScalar(t, thetaNew, diffusionPrev, advectionPrev, halfPrevious, i, last, k);
  };
}

}  // namespace
}  // namespace model::simd

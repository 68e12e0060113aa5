#pragma once
// One update kernel written once for a vector of doubles; included by the
// SSE2, AVX2 and AVX-512F translation units with their own vector type. Each
// lane does exactly the scalar node's operations in the scalar order: the
// conversions to float and back are the roundings of the stored terms.
//
// Expected from the includer: VD (vector of doubles), VF (vector of as many
// floats), LANES, and the splat/loadd/stored/storef/add/sub/mul/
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

// Nodes i .. i + K * LANES - 1 as K vectors; `io` reads and writes memory.
// Every statement runs over the K vectors, so that K independent chains
// stand side by side in the instruction stream (the processor overlaps
// them without searching far ahead). Returns the sum of the nodes' D - A,
// for the finiteness check (see updateNodes).
template <int K, typename Io>
inline VD updateVectors(const Io& io, int i, const double* t, double* thetaNew,
                        float* diffusionPrev, float* advectionPrev, double* halfPrevious,
                        const Constants& c) {
  VD m2[K], m1[K], c0[K], p1[K], p2[K], s1[K], s2[K], difference[K], next[K];
  VF d[K], a[K];
  for (int k = 0; k < K; ++k) {
    const int at = i + k * LANES;
    m2[k] = io.load(t + at - 2);
    m1[k] = io.load(t + at - 1);
    c0[k] = io.load(t + at);
    p1[k] = io.load(t + at + 1);
    p2[k] = io.load(t + at + 2);
  }
  // -m2 + 16 m1 is 16 m1 - m2 exactly (IEEE subtraction adds the negated
  // operand, and addition commutes), so no negation is needed.
  // 16 x is 8 x + 8 x exactly (doubling is exact, and overflows as the
  // product does), which moves two products from the multipliers to the adders.
  for (int k = 0; k < K; ++k) {
    const VD m1x8 = mul(c.c8, m1[k]), p1x8 = mul(c.c8, p1[k]);
    s2[k] = sub(add(sub(sub(add(m1x8, m1x8), m2[k]), mul(c.c30, c0[k])), add(p1x8, p1x8)), p2[k]);
    s1[k] = sub(add(sub(m2[k], m1x8), p1x8), p2[k]);
  }
  for (int k = 0; k < K; ++k) {
    d[k] = toFloat(mul(c.cd, s2[k]));
    a[k] = toFloat(mul(c.ca, s1[k]));
  }
  for (int k = 0; k < K; ++k) difference[k] = sub(toDouble(d[k]), toDouble(a[k]));
  for (int k = 0; k < K; ++k) {
    const int at = i + k * LANES;
    next[k] = add(mul(sub(mul(difference[k], c.c15), io.load(halfPrevious + at)), c.dt), c0[k]);
  }
  VD sum = difference[0];
  for (int k = 0; k < K; ++k) {
    const int at = i + k * LANES;
    io.store(thetaNew + at, next[k]);
    if (diffusionPrev != nullptr) {
      io.storeFloats(diffusionPrev + at, d[k]);
      io.storeFloats(advectionPrev + at, a[k]);
    }
    io.store(halfPrevious + at, mul(difference[k], c.c05));
    if (k > 0) sum = add(sum, difference[k]);
  }
  return sum;
}

template <typename Io>
inline VD updateVector(const Io& io, int i, const double* t, double* thetaNew, float* diffusionPrev,
                       float* advectionPrev, double* halfPrevious, const Constants& c) {
  return updateVectors<1>(io, i, t, thetaNew, diffusionPrev, advectionPrev, halfPrevious, c);
}

// The whole range: full vectors, then `tail` for the nodes left over, which
// returns false when one of them is not finite.
template <typename Tail>
inline bool updateRange(const double* t, double* thetaNew, float* diffusionPrev,
                        float* advectionPrev, double* halfPrevious, int first, int last,
                        const Constants& c, Tail tail) {
  // Whether every new value is finite, from one addition per vector. With
  // finite inputs (theta and the half-terms, as the time loop has them: it
  // stops at the first value that is not), a new value
  // ((D - A) * 1.5 - half) * dt + theta is finite exactly when D - A is:
  // D and A are floats, so |D - A| <= 2 FLT_MAX, and nothing of that size
  // overflows the sum with theta, while an infinite or NaN D - A stays so
  // through it. And the sum of the D - A over at most a thousand nodes is
  // finite exactly when every one of them is (it cannot overflow).
  VD check = splat(0.0);
  int i = first;
  // Pairs of vectors pay on long ranges (6 % at 530 nodes); on short ones
  // (50 to 160 nodes) they measured a few per cent slower.
  if (last - first + 1 >= 256) {
    for (; i + 2 * LANES - 1 <= last; i += 2 * LANES) {
      check = add(check, updateVectors<2>(WholeVectors{}, i, t, thetaNew, diffusionPrev,
                                          advectionPrev, halfPrevious, c));
    }
  }
  for (; i + LANES - 1 <= last; i += LANES) {
    check = add(check, updateVector(WholeVectors{}, i, t, thetaNew, diffusionPrev, advectionPrev,
                                    halfPrevious, c));
  }
  const bool tailFinite = i > last || tail(i, c);
  return allZero(sub(check, check)) && tailFinite;
}

// With null term arrays the terms are not stored (the time loop works them
// out again when they are looked at): a second copy of the loops, so that
// the test is made once.
template <typename Tail>
inline bool updateNodes(const double* t, double* thetaNew, float* diffusionPrev,
                        float* advectionPrev, double* halfPrevious, int first, int last,
                        const UpdateConstants& k, Tail tail) {
  const Constants c = constantsOf(k);
  if (diffusionPrev == nullptr) {
    return updateRange(t, thetaNew, nullptr, nullptr, halfPrevious, first, last, c, tail);
  }
  return updateRange(t, thetaNew, diffusionPrev, advectionPrev, halfPrevious, first, last, c, tail);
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

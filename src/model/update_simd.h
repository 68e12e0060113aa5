#pragma once
// One update kernel written once for a vector of doubles; included by the
// SSE2, AVX2 and AVX-512F translation units with their own vector type. Each
// lane does exactly the scalar node's operations in the scalar order: the
// conversions to float and back are the roundings of the stored terms.
//
// Expected from the includer: VD (vector of doubles), VF (vector of as many
// floats), LANES, and the splat/loadd/stored/storef/add/sub/mul/
// addOnFma/subOnFma/toFloat/toDouble/allZero/minOf/maxOf helpers (minOf(x, a)
// and maxOf(x, a) are lowerOf and higherOf lane by lane).
//
// Everything here has internal linkage: each translation unit gets its own
// copy for its own vector type. With external linkage the copies would share
// names, and an unoptimised build could link one unit's calls to another's.

#include "model/update_kernel.h"

namespace tssim::model::simd {
namespace {

// The compilers would otherwise keep the range loop a function of its own,
// taking the constants through memory (10 % slower).
#define TSSIM_KERNEL_INLINE inline __attribute__((always_inline))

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

// A vector's update in two halves. The front reads theta and forms the
// stencils and the float terms; the back combines them with the half-terms
// and writes. Between the two lies most of the vector's latency (products,
// sums, two roundings), so the range loop works out the front of the next
// pair of vectors before it finishes the current pair: the instructions the
// processor is given are then mostly ready to run, and fewer wait in its
// schedulers for their operands (4 to 8 % on long ranges).
struct Front {
  VD c0;
  VF d, a;
};

// x + y and x - y, on the multiply-add pipes (see addOnFma) or on the
// adders: the same bits either way. The multiply-add takes a cycle longer:
// off a vector's longest chain that costs nothing, on it a long range hides
// it and a short one (N = 100: 30 to 70 nodes, where each vector's latency
// shows) measured a few per cent slower.
constexpr int kFmaFrom = 96;  // nodes: from here the back's two go to the multiply-add pipes
template <bool kOnFma>
TSSIM_KERNEL_INLINE VD plus(VD a, VD b) {
  if constexpr (kOnFma) {
    return addOnFma(a, b);
  } else {
    return add(a, b);
  }
}
template <bool kOnFma>
TSSIM_KERNEL_INLINE VD minus(VD a, VD b) {
  if constexpr (kOnFma) {
    return subOnFma(a, b);
  } else {
    return sub(a, b);
  }
}

template <typename Io>
TSSIM_KERNEL_INLINE Front frontOf(const Io& io, int at, const double* t, const Constants& c) {
  const VD m2 = io.load(t + at - 2), m1 = io.load(t + at - 1), c0 = io.load(t + at),
           p1 = io.load(t + at + 1), p2 = io.load(t + at + 2);
  // -m2 + 16 m1 is 16 m1 - m2 exactly (IEEE subtraction adds the negated
  // operand, and addition commutes), so no negation is needed.
  // 16 x is 8 x + 8 x exactly (doubling is exact, and overflows as the
  // product does), which moves two products from the multipliers to the adders.
  const VD m1x8 = mul(c.c8, m1), p1x8 = mul(c.c8, p1);
  const VD s2 = sub(add(sub(sub(add(m1x8, m1x8), m2), mul(c.c30, c0)), add(p1x8, p1x8)), p2);
  // Its three operations on the multiply-add pipes, always: s2 has five
  // after the products, so these are off the longest chain (see plus).
  const VD s1 = subOnFma(addOnFma(subOnFma(m2, m1x8), p1x8), p2);
  return {c0, toFloat(mul(c.cd, s2)), toFloat(mul(c.ca, s1))};
}

// The range of the new values so far, lane by lane.
struct Widening {
  VD low, high;
  TSSIM_KERNEL_INLINE void take(VD v) {
    low = minOf(v, low);
    high = maxOf(v, high);
  }
};

inline Widening wideningFrom(const RangeLanes& lanes) {
  return {loadd(lanes.low), loadd(lanes.high)};
}
// `to`: the kernel's lanes from the widening, the others as `from` has them.
inline void storeWidening(const Widening& w, const RangeLanes& from, RangeLanes& to) {
  stored(to.low, w.low);
  stored(to.high, w.high);
  for (int i = LANES; i < 8; i += LANES) {
    stored(to.low + i, loadd(from.low + i));
    stored(to.high + i, loadd(from.high + i));
  }
}

// The nodes' D - A, for the finiteness check (see updateRange), and their
// new theta.
struct Back {
  VD difference, next;
};

template <bool kOnFma, typename Io>
TSSIM_KERNEL_INLINE Back backOf(const Io& io, int at, const Front& f, double* thetaNew,
                                float* diffusionPrev, float* advectionPrev, double* halfPrevious,
                                const Constants& c) {
  const VD difference = sub(toDouble(f.d), toDouble(f.a));
  // Two more operations on the multiply-add pipes on long ranges: with
  // these five the two kinds of pipe carry about equal loads (7 % at 530
  // nodes; more moved measured slower). They lie on the longest chain.
  const VD next = plus<kOnFma>(
      mul(minus<kOnFma>(mul(difference, c.c15), io.load(halfPrevious + at)), c.dt), f.c0);
  io.store(thetaNew + at, next);
  if (diffusionPrev != nullptr) {
    io.storeFloats(diffusionPrev + at, f.d);
    io.storeFloats(advectionPrev + at, f.a);
  }
  io.store(halfPrevious + at, mul(difference, c.c05));
  return {difference, next};
}

template <typename Io>
inline Back updateVector(const Io& io, int i, const double* t, double* thetaNew,
                         float* diffusionPrev, float* advectionPrev, double* halfPrevious,
                         const Constants& c) {
  return backOf<false>(io, i, frontOf(io, i, t, c), thetaNew, diffusionPrev, advectionPrev,
                       halfPrevious, c);
}

// The whole range: full vectors, then `tail` for the nodes left over, which
// returns false when one of them is not finite. With kRange the new values
// widen `from` into `to` (which may be `from`), in registers; `tail` is
// given the widening (null without kRange).
template <bool kOnFma, bool kRange, typename Tail>
TSSIM_KERNEL_INLINE bool updateRange(const double* t, double* thetaNew, float* diffusionPrev,
                                     float* advectionPrev, double* halfPrevious, int first,
                                     int last, const Constants& c, const RangeLanes* from,
                                     RangeLanes* to, Tail tail) {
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
  const WholeVectors io{};
  auto front = [&](int at) { return frontOf(io, at, t, c); };
  Widening range{};
  if constexpr (kRange) range = wideningFrom(*from);
  auto back = [&](int at, const Front& f) {
    const Back b =
        backOf<kOnFma>(io, at, f, thetaNew, diffusionPrev, advectionPrev, halfPrevious, c);
    if constexpr (kRange) range.take(b.next);
    return b.difference;
  };
  // Pairs of vectors, each pair's front worked out while the pair before it
  // is finished; on short ranges too (two to nine vectors at N = 100).
  if (last - first + 1 >= 4 * LANES) {
    Front f0 = front(i), f1 = front(i + LANES);
    for (; i + 4 * LANES - 1 <= last; i += 2 * LANES) {
      const Front g0 = front(i + 2 * LANES), g1 = front(i + 3 * LANES);
      check = add(check, add(back(i, f0), back(i + LANES, f1)));
      f0 = g0;
      f1 = g1;
    }
    check = add(check, add(back(i, f0), back(i + LANES, f1)));
    i += 2 * LANES;
  }
  for (; i + LANES - 1 <= last; i += LANES) check = add(check, back(i, front(i)));
  const bool tailFinite = i > last || tail(i, c, kRange ? &range : nullptr);
  if constexpr (kRange) storeWidening(range, *from, *to);
  return allZero(sub(check, check)) && tailFinite;
}

// With null term arrays the terms are not stored (the time loop works them
// out again when they are looked at): a second copy of the loops, so that
// the test is made once, and a third for long ranges, with the additions
// on the multiply-add pipes.
template <typename Tail>
inline bool updateNodes(const double* t, double* thetaNew, float* diffusionPrev,
                        float* advectionPrev, double* halfPrevious, int first, int last,
                        const UpdateConstants& k, Tail tail) {
  const Constants c = constantsOf(k);
  if (diffusionPrev == nullptr) {
    if (last - first + 1 >= kFmaFrom) {
      return updateRange<true, false>(t, thetaNew, nullptr, nullptr, halfPrevious, first, last, c,
                                      nullptr, nullptr, tail);
    }
    return updateRange<false, false>(t, thetaNew, nullptr, nullptr, halfPrevious, first, last, c,
                                     nullptr, nullptr, tail);
  }
  return updateRange<false, false>(t, thetaNew, diffusionPrev, advectionPrev, halfPrevious, first,
                                   last, c, nullptr, nullptr, tail);
}

// The ranged form: no term arrays, the range widened from `from` into `to`.
template <typename Tail>
inline bool updateNodesRanged(const double* t, double* thetaNew, double* halfPrevious, int first,
                              int last, const UpdateConstants& k, const RangeLanes& from,
                              RangeLanes& to, Tail tail) {
  const Constants c = constantsOf(k);
  if (last - first + 1 >= kFmaFrom) {
    return updateRange<true, true>(t, thetaNew, nullptr, nullptr, halfPrevious, first, last, c,
                                   &from, &to, tail);
  }
  return updateRange<false, true>(t, thetaNew, nullptr, nullptr, halfPrevious, first, last, c,
                                  &from, &to, tail);
}

// The leftover nodes one at a time. Their range starts at 0, which every
// range holds (each node starts there), so it widens the vectors' range by
// its two ends alone.
inline auto scalarTail(const double* t, double* thetaNew, float* diffusionPrev,
                       float* advectionPrev, double* halfPrevious, int last,
                       const UpdateConstants& k) {
  return [=, &k](int i, const Constants&, Widening* range) {
    if (range == nullptr) {
      return updateNodesScalar(t, thetaNew, diffusionPrev, advectionPrev, halfPrevious, i, last, k);
    }
    double low = 0, high = 0;
    const bool finite = updateNodesScalarWidening(t, thetaNew, halfPrevious, i, last, k, low, high);
    range->take(splat(low));
    range->take(splat(high));
    return finite;
  };
}

}  // namespace
}  // namespace tssim::model::simd

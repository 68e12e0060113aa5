// The update, eight nodes at a time with AVX-512F. Built with -mavx512f and
// -ffp-contract=off, so no product is ever fused into a sum: the only
// multiply-adds are the exact additions below; called only when the
// processor has AVX-512F.
// GCC 12 warns inside its own AVX-512 conversion intrinsics (their
// _mm256_undefined_ps() is `__Y = __Y`), as maybe-uninitialized in an
// optimised build and as uninitialized under the sanitizers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

#include "model/update_kernel.h"

namespace tssim::model::simd {
namespace {

using VD = __m512d;
using VF = __m256;
constexpr int LANES = 8;

inline VD splat(double v) {
  return _mm512_set1_pd(v);
}
inline VD loadd(const double* p) {
  return _mm512_loadu_pd(p);
}
inline void stored(double* p, VD v) {
  _mm512_storeu_pd(p, v);
}
inline void storef(float* p, VF v) {
  _mm256_storeu_ps(p, v);
}
inline VD add(VD a, VD b) {
  return _mm512_add_pd(a, b);
}
inline VD sub(VD a, VD b) {
  return _mm512_sub_pd(a, b);
}
inline VD mul(VD a, VD b) {
  return _mm512_mul_pd(a, b);
}
// x + y and x - y on the multiply-add pipes, which the update leaves half
// idle while its additions, subtractions and conversions keep the adder
// pipes full. A multiply-add rounds once: fma(x, 1, y) = RN(x * 1 + y) =
// RN(x + y), since x * 1 is x exactly (signed zeros, infinities and NaN
// included), so these are the addition and the subtraction bit for bit,
// not a contraction of a product into a sum. (Only the payload of a NaN
// made from two NaN inputs may come from the other operand; the run stops
// at the first value that is not finite and keeps none of it.)
inline VD addOnFma(VD a, VD b) {
  return _mm512_fmadd_pd(a, _mm512_set1_pd(1.0), b);
}
inline VD subOnFma(VD a, VD b) {
  return _mm512_fmsub_pd(a, _mm512_set1_pd(1.0), b);
}
inline VF toFloat(VD v) {
  return _mm512_cvtpd_ps(v);
}
inline VD toDouble(VF v) {
  return _mm512_cvtps_pd(v);
}
inline VD minOf(VD x, VD a) {
  return _mm512_min_pd(x, a);
}
inline VD maxOf(VD x, VD a) {
  return _mm512_max_pd(x, a);
}
inline bool allZero(VD v) {
  return _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_EQ_OQ) == 0xFF;
}

}  // namespace
}  // namespace tssim::model::simd

#include "model/update_simd.h"

namespace tssim::model::simd {
namespace {

// Parts of vectors: the lanes of `mask` only.
struct MaskedVectors {
  __mmask8 mask;
  VD load(const double* p) const { return _mm512_maskz_loadu_pd(mask, p); }
  void store(double* p, VD v) const { _mm512_mask_storeu_pd(p, mask, v); }
  void storeFloats(float* p, VF v) const {
    _mm512_mask_storeu_ps(p, static_cast<__mmask16>(mask), _mm512_castps256_ps512(v));
  }
};

}  // namespace
}  // namespace tssim::model::simd

namespace tssim::model::simd {
namespace {

// Both forms: without a range (`from` and `to` null) and with one.
TSSIM_KERNEL_INLINE bool updateAvx512(const double* theta, double* thetaNew, float* diffusionPrev,
                                      float* advectionPrev, double* halfPrevious, int first,
                                      int last, const UpdateConstants& k, const RangeLanes* from,
                                      RangeLanes* to) {
  // Nodes i .. i + count - 1 as one masked vector: masked-off lanes are
  // neither read (they load 0 and stay finite) nor written, and their new
  // theta is 0, which leaves any range as it is. True when they are all
  // finite.
  auto maskedVector = [&](int i, int count, const Constants& c, Widening* range) {
    const MaskedVectors io{static_cast<__mmask8>((1u << count) - 1)};
    const Back b =
        updateVector(io, i, theta, thetaNew, diffusionPrev, advectionPrev, halfPrevious, c);
    if (range != nullptr) range->take(b.next);
    return allZero(sub(b.difference, b.difference));
  };
  // On a long range, the first nodes up to a multiple of eight take one: in
  // buffers that start on a cache line (the time loop's do), every later
  // store and the loads of the node itself then fill whole lines instead of
  // straddling two (3 % at 530 nodes; on a short range the extra vector
  // costs about what it saves). With a range it goes into `to`, which the
  // rest then widens.
  const int head = last - first + 1 >= 256 ? (8 - (first & 7)) & 7 : 0;
  bool headFinite = true;
  if (head != 0) {
    if (from != nullptr) {
      Widening range = wideningFrom(*from);
      headFinite = maskedVector(first, head, constantsOf(k), &range);
      storeWidening(range, *from, *to);
      from = to;
    } else {
      headFinite = maskedVector(first, head, constantsOf(k), nullptr);
    }
  }
  first += head;
  // The last one to seven nodes take one too.
  auto maskedTail = [&](int i, const Constants& c, Widening* range) {
    return maskedVector(i, last - i + 1, c, range);
  };
  const bool finite = from != nullptr ? updateNodesRanged(theta, thetaNew, halfPrevious, first,
                                                          last, k, *from, *to, maskedTail)
                                      : updateNodes(theta, thetaNew, diffusionPrev, advectionPrev,
                                                    halfPrevious, first, last, k, maskedTail);
  return finite && headFinite;
}

}  // namespace
}  // namespace tssim::model::simd

namespace tssim::model {

bool updateNodesAvx512(const double* theta, double* thetaNew, float* diffusionPrev,
                       float* advectionPrev, double* halfPrevious, int first, int last,
                       const UpdateConstants& k) {
  return simd::updateAvx512(theta, thetaNew, diffusionPrev, advectionPrev, halfPrevious, first,
                            last, k, nullptr, nullptr);
}

bool updateNodesAvx512Ranged(const double* theta, double* thetaNew, double* halfPrevious, int first,
                             int last, const UpdateConstants& k, const RangeLanes& from,
                             RangeLanes& to) {
  return simd::updateAvx512(theta, thetaNew, nullptr, nullptr, halfPrevious, first, last, k, &from,
                            &to);
}

}  // namespace tssim::model

// The update, four nodes at a time with AVX2. Built with -mavx2 and
// -ffp-contract=off, so no multiply-add is ever fused; called only when the
// processor has AVX2.
#include <immintrin.h>

#include "model/update_kernel.h"

namespace tssim::model::simd {
namespace {

using VD = __m256d;
using VF = __m128;
constexpr int LANES = 4;

inline VD splat(double v) {
  return _mm256_set1_pd(v);
}
inline VD loadd(const double* p) {
  return _mm256_loadu_pd(p);
}
inline void stored(double* p, VD v) {
  _mm256_storeu_pd(p, v);
}
inline void storef(float* p, VF v) {
  _mm_storeu_ps(p, v);
}
inline VD add(VD a, VD b) {
  return _mm256_add_pd(a, b);
}
inline VD sub(VD a, VD b) {
  return _mm256_sub_pd(a, b);
}
// The plain operations: on this kernel the exact multiply-add forms of the
// AVX-512F one (see there) measured no faster, and would need FMA besides.
inline VD addOnFma(VD a, VD b) {
  return add(a, b);
}
inline VD subOnFma(VD a, VD b) {
  return sub(a, b);
}
inline VD mul(VD a, VD b) {
  return _mm256_mul_pd(a, b);
}
inline VF toFloat(VD v) {
  return _mm256_cvtpd_ps(v);
}
inline VD toDouble(VF v) {
  return _mm256_cvtps_pd(v);
}
inline VD minOf(VD x, VD a) {
  return _mm256_min_pd(x, a);
}
inline VD maxOf(VD x, VD a) {
  return _mm256_max_pd(x, a);
}
inline bool allZero(VD v) {
  return _mm256_movemask_pd(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_EQ_OQ)) == 15;
}

}  // namespace
}  // namespace tssim::model::simd

#include "model/update_simd.h"

namespace tssim::model {

bool updateNodesAvx2(const double* theta, double* thetaNew, float* diffusionPrev,
                     float* advectionPrev, double* halfPrevious, int first, int last,
                     const UpdateConstants& k) {
  return simd::updateNodes(
      theta, thetaNew, diffusionPrev, advectionPrev, halfPrevious, first, last, k,
      simd::scalarTail(theta, thetaNew, diffusionPrev, advectionPrev, halfPrevious, last, k));
}

bool updateNodesAvx2Ranged(const double* theta, double* thetaNew, double* halfPrevious, int first,
                           int last, const UpdateConstants& k, const RangeLanes& from,
                           RangeLanes& to) {
  return simd::updateNodesRanged(
      theta, thetaNew, halfPrevious, first, last, k, from, to,
      simd::scalarTail(theta, thetaNew, nullptr, nullptr, halfPrevious, last, k));
}

}  // namespace tssim::model

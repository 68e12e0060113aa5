// The update, two nodes at a time with SSE2 (every x86-64 has it).
#include <emmintrin.h>

#include "model/update_kernel.h"

namespace tssim::model::simd {
namespace {

using VD = __m128d;
using VF = __m128;  // the low two floats are used
// Eleven nodes, for example, go as two pairs of vectors (8 nodes), one single vector (2) and one
// scalar node; at most one node is ever left over.
constexpr int LANES = 2;

inline VD splat(double v) {
  return _mm_set1_pd(v);
}
inline VD loadd(const double* p) {
  // Unaligned, since the stencil loads start one double apart and cannot all sit on 16-byte
  // boundaries.
  return _mm_loadu_pd(p);
}
inline void stored(double* p, VD v) {
  _mm_storeu_pd(p, v);
}
inline void storef(float* p, VF v) {
  // Writes the low 8 bytes only; a full 16-byte store would overwrite the two floats after this
  // vector's nodes.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
}
inline VD add(VD a, VD b) {
  return _mm_add_pd(a, b);
}
inline VD sub(VD a, VD b) {
  return _mm_sub_pd(a, b);
}
// The plain operations: SSE2 has no multiply-add (see the AVX-512F kernel).
inline VD addOnFma(VD a, VD b) {
  return add(a, b);
}
inline VD subOnFma(VD a, VD b) {
  return sub(a, b);
}
inline VD mul(VD a, VD b) {
  return _mm_mul_pd(a, b);
}
inline VF toFloat(VD v) {
  return _mm_cvtpd_ps(v);
}
inline VD toDouble(VF v) {
  return _mm_cvtps_pd(v);
}
inline VD minOf(VD x, VD a) {
  // The order of operands matters: the instruction returns its second one when either is NaN or
  // both are zeros, so the running bound must be `a`.
  return _mm_min_pd(x, a);
}
inline VD maxOf(VD x, VD a) {
  return _mm_max_pd(x, a);
}
inline bool allZero(VD v) {
  // Both lanes must compare equal, giving mask 3. A NaN lane compares unequal, which is how an
  // infinite or NaN check sum, subtracted from itself, is caught.
  return _mm_movemask_pd(_mm_cmpeq_pd(v, _mm_setzero_pd())) == 3;
}

}  // namespace
}  // namespace tssim::model::simd

#include "model/update_simd.h"

namespace tssim::model {

bool updateNodesSse2(const double* theta, double* thetaNew, float* diffusionPrev,
                     float* advectionPrev, double* halfPrevious, int first, int last,
                     const UpdateConstants& k) {
  return simd::updateNodes(
      theta, thetaNew, diffusionPrev, advectionPrev, halfPrevious, first, last, k,
      simd::scalarTail(theta, thetaNew, diffusionPrev, advectionPrev, halfPrevious, last, k));
}

bool updateNodesSse2Ranged(const double* theta, double* thetaNew, double* halfPrevious, int first,
                           int last, const UpdateConstants& k, const RangeLanes& from,
                           RangeLanes& to) {
  // The tail gets null term arrays too, matching the vector part.
  return simd::updateNodesRanged(
      theta, thetaNew, halfPrevious, first, last, k, from, to,
      simd::scalarTail(theta, thetaNew, nullptr, nullptr, halfPrevious, last, k));
}

}  // namespace tssim::model

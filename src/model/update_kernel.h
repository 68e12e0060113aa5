#pragma once
// The update of the nodes below the mixing zone: fourth-order central
// differences in space, two-step Adams-Bashforth in time.

namespace tssim::model {

struct UpdateConstants {
  double diffusionFactor;  // cD = K / ((dz * 12) * dz)
  double advectionFactor;  // cA = L / (dz * 12)
  double timeStep;         // the float dt, widened
};

UpdateConstants makeUpdateConstants(float diffusionNumber, float depthRatio, float nodeSpacing,
                                    float timeStep);

// Updates nodes first..last (inclusive) of `theta` into `thetaNew` and keeps
// their terms in `diffusionPrev` / `advectionPrev` (unless those are null).
// Reads theta[first-2 .. last+2]. Returns false when a new value is not
// finite (the run diverged); the vector variants tell that from the nodes'
// D - A, which for finite theta and half-terms (as the loop has them) comes
// to the same.
//
// `halfPrevious` holds (D - A) * 0.5 of each node's previous terms, formed
// from the same floats in the same way as the update forms it, so the
// update reads one double where it would widen and combine two floats; the
// kernel writes this step's value back. It starts at 0 with the terms.
//
// Every variant gives the same bits: only the number of nodes handled at once
// differs.
using UpdateKernel = bool (*)(const double* theta, double* thetaNew, float* diffusionPrev,
                              float* advectionPrev, double* halfPrevious, int first, int last,
                              const UpdateConstants& k);

bool updateNodesScalar(const double* theta, double* thetaNew, float* diffusionPrev,
                       float* advectionPrev, double* halfPrevious, int first, int last,
                       const UpdateConstants& k);
bool updateNodesSse2(const double* theta, double* thetaNew, float* diffusionPrev,
                     float* advectionPrev, double* halfPrevious, int first, int last,
                     const UpdateConstants& k);
bool updateNodesAvx2(const double* theta, double* thetaNew, float* diffusionPrev,
                     float* advectionPrev, double* halfPrevious, int first, int last,
                     const UpdateConstants& k);
bool updateNodesAvx512(const double* theta, double* thetaNew, float* diffusionPrev,
                       float* advectionPrev, double* halfPrevious, int first, int last,
                       const UpdateConstants& k);

// The range of the values an update writes, kept in eight lanes: a kernel
// widens as many as its vectors hold (the scalar one the first), and the
// range is that of all sixteen values together.
struct RangeLanes {
  alignas(64) double low[8] = {};
  alignas(64) double high[8] = {};
};

// x < a ? x : a, and its mirror, as a range widens: a NaN compares false
// and is left out (the run is refused as diverged on it anyway), and -0 does
// not replace 0. The vector kernels' min and max instructions are these,
// lane by lane. Neither rounds.
inline double lowerOf(double x, double a) {
  return x < a ? x : a;
}
inline double higherOf(double x, double a) {
  return x > a ? x : a;
}

// The update as the time loop calls it (no term arrays), which also gives
// the range of its new values: `to` is `from` widened by them, and is
// written whether or not they are finite (the caller keeps `from` for a
// step that fails). A range leaves out NaN, and holds no -0 unless `from`
// does. The new values and half-terms are those of the kernel it belongs
// to, bit for bit; folding them in range registers saves the pass a range
// would take over the new values afterwards (a tenth of a small case).
using RangedUpdateKernel = bool (*)(const double* theta, double* thetaNew, double* halfPrevious,
                                    int first, int last, const UpdateConstants& k,
                                    const RangeLanes& from, RangeLanes& to);

// The scalar update (no term arrays) widening [low, high] by the new values:
// the vector kernels' leftover nodes.
bool updateNodesScalarWidening(const double* theta, double* thetaNew, double* halfPrevious,
                               int first, int last, const UpdateConstants& k, double& low,
                               double& high);
bool updateNodesScalarRanged(const double* theta, double* thetaNew, double* halfPrevious, int first,
                             int last, const UpdateConstants& k, const RangeLanes& from,
                             RangeLanes& to);
bool updateNodesSse2Ranged(const double* theta, double* thetaNew, double* halfPrevious, int first,
                           int last, const UpdateConstants& k, const RangeLanes& from,
                           RangeLanes& to);
bool updateNodesAvx2Ranged(const double* theta, double* thetaNew, double* halfPrevious, int first,
                           int last, const UpdateConstants& k, const RangeLanes& from,
                           RangeLanes& to);
bool updateNodesAvx512Ranged(const double* theta, double* thetaNew, double* halfPrevious, int first,
                             int last, const UpdateConstants& k, const RangeLanes& from,
                             RangeLanes& to);

// The fastest variant this processor runs.
UpdateKernel bestUpdateKernel();
// The ranged form of a kernel (of the scalar one for a kernel it does not know).
RangedUpdateKernel rangedFormOf(UpdateKernel kernel);
bool processorHasAvx2();
bool processorHasAvx512();

}  // namespace tssim::model

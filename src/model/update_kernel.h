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

// The fastest variant this processor runs.
UpdateKernel bestUpdateKernel();
bool processorHasAvx2();
bool processorHasAvx512();

}  // namespace tssim::model

#include "support/reference_loop.h"

#include <cmath>

#include "model/exact_math.h"

namespace tssim_test {
namespace {

float meanExcess(const tssim::model::TankState& s, int n) {
  float acc = 0;
  for (int i = 1; i <= n; ++i)
    acc = static_cast<float>(static_cast<double>(acc) + (s.theta[i] - 0.0));
  return static_cast<float>(static_cast<double>(acc) / n);
}

}  // namespace

void referenceTankModel(const tssim::Case& c, const tssim::Derivation& d,
                        tssim::model::TankState& s, tssim::Profiles& profiles,
                        tssim::Figures& figures) {
  const int N = c.nodeCount;
  const int32_t S = c.stepCount;
  s = tssim::model::TankState{};
  s.timeStep = static_cast<float>(1.0 / S);
  s.nodeSpacing = static_cast<float>(static_cast<double>(d.numbers.L) / N);
  const double coefficient = c.inletShape == 0 ? 0.7 : 2.0;
  const double exponent = c.inletShape == 0 ? -0.5 : -0.6;
  const double K = d.numbers.K, L = d.numbers.L, dt = s.timeStep, dz = s.nodeSpacing;
  for (s.stepNumber = 1; s.stepNumber <= S; ++s.stepNumber) {
    // Mixing zone.
    s.mixingFraction = static_cast<float>(
        (tssim::exactPow(static_cast<double>(d.numbers.Ar), exponent) * coefficient) / L +
        (dt * 0.4) * s.stepNumber);
    const double product = static_cast<double>(N) * static_cast<double>(s.mixingFraction);
    int m = product < 0 ? 0 : product > N - 1 ? N - 1 : static_cast<int>(product);
    s.mixingNodeCount = static_cast<int16_t>(m);
    s.mixingFraction = static_cast<float>(static_cast<double>(m) / N);
    double sum = 0.0;
    for (int i = 2; i <= m; ++i) sum = sum + s.theta[i];
    s.zoneMean = sum / (m - 1);
    s.mixedTheta = 1.0 - tssim::exactExp(static_cast<double>(-s.timeStep) /
                                                static_cast<double>(s.mixingFraction)) *
                             (1.0 - s.zoneMean);
    if (m < N - 1) {
      s.theta[N + 1] = s.theta[N - 1];
      s.theta[N + 2] = s.theta[N - 2];
      s.theta[m] = s.mixedTheta;
      s.theta[m - 1] = 2.0 * s.mixedTheta - s.theta[m + 1];
      for (int i = m + 1; i <= N; ++i) {
        const double* t = s.theta.data();
        s.diffusionTerm = static_cast<float>(
            K / ((dz * 12.0) * dz) *
            ((((-t[i - 2] + 16.0 * t[i - 1]) - 30.0 * t[i]) + 16.0 * t[i + 1]) - t[i + 2]));
        s.advectionTerm = static_cast<float>(
            L / (dz * 12.0) * (((t[i - 2] - 8.0 * t[i - 1]) + 8.0 * t[i + 1]) - t[i + 2]));
        s.thetaNew[i] = ((static_cast<double>(s.diffusionTerm) - s.advectionTerm) * 1.5 -
                         (static_cast<double>(s.diffusionPrev[i]) - s.advectionPrev[i]) * 0.5) *
                            dt +
                        t[i];
        s.diffusionPrev[i] = s.diffusionTerm;
        s.advectionPrev[i] = s.advectionTerm;
      }
    }
    for (int i = 1; i <= m; ++i) s.thetaNew[i] = s.mixedTheta;
    for (int i = 1; i <= N; ++i) s.theta[i] = s.thetaNew[i];
    // Profiles and figures.
    if (s.stepNumber % d.grid.snapshotInterval == 0 && s.snapshotIndex < 5) {
      for (int j = 0; j <= N; ++j) {
        profiles.snapshots[s.snapshotIndex][j] = static_cast<float>(s.theta[j + 1]);
      }
      ++s.snapshotIndex;
    }
    s.outflowSum = s.theta[N] * dt + s.outflowSum;
    if (s.theta[N] > static_cast<double>(d.numbers.Tlimit) && s.limitCaptured == 0) {
      for (int j = 0; j <= N; ++j) profiles.limit[j] = static_cast<float>(s.theta[j + 1]);
      s.limitCaptured = 1;
      const float mean = meanExcess(s, N);
      figures.Etas = mean;
      figures.Qs = static_cast<float>(static_cast<double>(mean) / 1.0 + s.outflowSum);
    }
  }
  figures.Eta1 = meanExcess(s, N);
}

}  // namespace tssim_test

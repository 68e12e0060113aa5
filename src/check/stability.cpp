#include "check/stability.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>

namespace check {
namespace {

using Complex = std::complex<double>;

// The update's right-hand side on nodes m+1..N as a matrix: for node i,
//   cD (-t[i-2] + 16 t[i-1] - 30 t[i] + 16 t[i+1] - t[i+2])
// - cA ( t[i-2] -  8 t[i-1]          +  8 t[i+1] - t[i+2]),
// with t[m] the zone's value (fixed over the step, so it drops out of the
// homogeneous operator), t[m-1] = 2 t[m] - t[m+1] (so -t[m+1] here), and the
// ghosts t[N+1] = t[N-1], t[N+2] = t[N-2] mirrored about the outlet.
Eigen::MatrixXd updateOperator(int N, int m, double cD, double cA) {
  const int n = N - m;
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
  const double coefficient[5] = {-cD - cA, 16 * cD + 8 * cA, -30 * cD, 16 * cD - 8 * cA, -cD + cA};
  for (int i = m + 1; i <= N; ++i) {
    for (int o = -2; o <= 2; ++o) {
      int j = i + o;
      double c = coefficient[o + 2];
      if (j > N) j = 2 * N - j;  // the mirrored ghosts
      if (j == m - 1) {          // the zone's reflected value
        j = m + 1;
        c = -c;
      }
      if (j <= m) continue;  // the zone's own value: no part of the operator
      a(i - m - 1, j - m - 1) += c;
    }
  }
  return a;
}

// The larger modulus of the roots of xi^2 - (1 + 1.5 z) xi + 0.5 z = 0, the
// amplification of two-step Adams-Bashforth for the mode with z = lambda dt.
double adamsBashforthGrowth(Complex z) {
  const Complex b = 1.0 + 1.5 * z;
  const Complex root = std::sqrt(b * b - 2.0 * z);
  return std::max(std::abs((b + root) / 2.0), std::abs((b - root) / 2.0));
}

}  // namespace

// The fourth-order second difference (-1, 16, -30, 16, -1) / 12 has the
// symbol (-2 cos 2k + 32 cos k - 30) / 12, which at the shortest wave k = pi
// reaches (-2 - 32 - 30) / 12 = -16/3. Two-step Adams-Bashforth is stable on
// the negative real axis for z = lambda dt down to -1 (there its roots are
// 1/2 and -1). So K dt / dz^2 * 16/3 <= 1: the diffusion number must stay at
// or below 3/16.
double diffusionLimit() {
  return 3.0 / 16.0;
}

std::string_view stabilityVerdict(double log10Growth) {
  if (log10Growth > std::log10(2.0)) return "unstable";
  if (log10Growth > std::log10(1.01)) return "marginal";
  return "stable";
}

Stability analyseStability(const tssim::Case& c, const tssim::DerivedNumbers& d, int m) {
  Stability out;
  const int N = c.nodeCount;
  const double dt = static_cast<float>(1.0 / c.stepCount);
  const double dz = static_cast<float>(static_cast<double>(d.L) / N);
  out.diffusionNumber = static_cast<double>(d.K) * dt / (dz * dz);
  out.diffusionLimit = diffusionLimit();
  out.courant = static_cast<double>(d.L) * dt / dz;
  const double cD = static_cast<double>(d.K) / ((dz * 12.0) * dz);
  const double cA = static_cast<double>(d.L) / (dz * 12.0);
  double growth = 0;
  if (m < N - 1) {
    const Eigen::EigenSolver<Eigen::MatrixXd> solver(updateOperator(N, m, cD, cA), false);
    for (const Complex& lambda : solver.eigenvalues()) {
      growth = std::max(growth, adamsBashforthGrowth(lambda * dt));
    }
  } else {
    growth = 1;  // nothing below the zone is updated
  }
  out.growthPerStep = growth;
  out.growthOverRunLog10 = c.stepCount * std::log10(growth);
  out.verdict = stabilityVerdict(out.growthOverRunLog10);
  return out;
}

}  // namespace check

#include "case/derivation.h"

#include <cmath>

namespace tssim::detail {
namespace {

bool finite(float v) {
  return std::isfinite(v);
}

}  // namespace

bool caseValuesFinite(const Case& c) {
  return finite(c.initialTemp) && finite(c.inletTemp) && finite(c.supplyLimitTemp) &&
         finite(c.flowRate) && finite(c.tankVolume) && finite(c.waterDepth) &&
         finite(c.inletSize) && finite(c.diffusivity) && (c.inletShape == 0 || finite(c.weirWidth));
}

// A quartic fit of the density of water over t. Its coefficients, like pi as
// 3.141592 and g as 9.8 below, are the values tssim has always used: every
// figure it writes depends on them to the last digit, so they stay as they
// are rather than being made more precise.
float waterDensity(double t) {
  constexpr double a0 = 0.999868;
  constexpr double a1 = 6.72307e-5;
  constexpr double a2 = 8.87995e-6;
  constexpr double a3 = 8.0389e-8;
  constexpr double a4 = 4.78507e-10;
  const double tf = static_cast<float>(t);
  double r = (tf * a1 + a0) - (tf * a2) * tf;
  r = r + ((tf * a3) * tf) * tf;
  r = r - (((tf * a4) * tf) * tf) * tf;
  return static_cast<float>(r);
}

std::optional<Reason> deriveNumbers(const Case& c, DerivedNumbers& numbers) {
  if (!caseValuesFinite(c)) return Reason::kValueOutOfRange;
  // Every store below rounds to single precision; each formula runs left to
  // right in double precision.
  const double q = static_cast<float>(c.flowRate / 3600.0);
  if (q == 0) return Reason::kZeroFlowRate;
  const double size = c.inletSize;
  if (size == 0) return c.inletShape == 0 ? Reason::kZeroPipeDiameter : Reason::kZeroWeirHeight;
  double u = 0;
  if (c.inletShape == 0) {
    constexpr double kPi = 3.141592;  // tssim's own value of pi (see waterDensity)
    u = static_cast<float>(q * 4.0 / kPi / size / size);
  } else {
    if (c.weirWidth == 0) return Reason::kZeroWeirWidth;
    u = static_cast<float>(q / size / static_cast<double>(c.weirWidth));
  }
  const double t0 = c.initialTemp;
  const double tin = c.inletTemp;
  if (tin - t0 == 0) return Reason::kEqualTemperatures;
  const double rho0 = waterDensity(t0);
  float deltaRho = static_cast<float>(rho0 - static_cast<double>(waterDensity(tin)));
  if (deltaRho < 0) deltaRho = -deltaRho;

  DerivedNumbers out;
  constexpr double kGravity = 9.8;  // m/s2, tssim's own value (see waterDensity)
  out.Ar = static_cast<float>(size * kGravity * deltaRho / rho0 / u / u);
  out.K = static_cast<float>(static_cast<double>(c.diffusivity) / 3600.0 * c.tankVolume / size /
                             size / q);
  out.L = static_cast<float>(c.waterDepth / size);
  out.Tlimit = static_cast<float>((c.supplyLimitTemp - t0) / (tin - t0));
  if (!finite(out.Ar) || !finite(out.K) || !finite(out.L) || !finite(out.Tlimit)) {
    return Reason::kDerivedOutOfRange;
  }
  numbers = out;
  return std::nullopt;
}

void deriveGrid(const Case& c, Grid& grid) {
  const int n = c.nodeCount;
  // N = 0 has no heights (and is refused before the model runs); a negative N
  // writes none either.
  if (n > 0) {
    for (int j = 0; j <= n && j < kProfileCapacity; ++j) {
      grid.nodeHeights[static_cast<size_t>(j)] =
          static_cast<float>(1.0 - static_cast<double>(j) / static_cast<double>(n));
    }
  }
  grid.snapshotInterval = c.stepCount / 5;
}

}  // namespace tssim::detail

namespace tssim {

Derivation derive(const Case& c) {
  Derivation out;
  if (const std::optional<Reason> reason = detail::deriveNumbers(c, out.numbers)) {
    out.refusal = Refusal(*reason);
    return out;
  }
  detail::deriveGrid(c, out.grid);
  return out;
}

}  // namespace tssim

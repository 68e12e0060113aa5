/*
 * Turns the values of a case into its dimensionless numbers and its grid, or into the refusal that
 * explains why they do not exist. deriveNumbers checks and computes, refusalFor translates its
 * fault, and deriveGrid follows only when there was none. deriveParameters runs this whole chain,
 * while tssim::derive stops after the numbers. The checks come in a fixed order, so a case with
 * several faults reports the first one met.
 */
#include "case/derived_parameters.h"

#include <cmath>

namespace tscase {
namespace {

bool finite(float v) {
  return std::isfinite(v);
}

}  // namespace

bool caseValuesFinite(const CaseParameters& c) {
  return finite(c.initialTemp) && finite(c.inletTemp) && finite(c.supplyLimitTemp) &&
         finite(c.flowRate) && finite(c.tankVolume) && finite(c.waterDepth) &&
         finite(c.inletSize) && finite(c.diffusivity) && (c.inletShape == 0 || finite(c.weirWidth));
}

// The argument is narrowed to single precision first, and the terms are then summed in a fixed
// order in double. Regrouping them, for instance into nested form, can change the last digit of
// the result. At t = 0 only a0 remains, giving 0.999868.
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

DerivationFault deriveNumbers(const CaseParameters& c, DerivedParameters& d) {
  if (!caseValuesFinite(c)) return DerivationFault::kValueOutOfRange;
  // Every store below rounds to single precision; each formula runs left to
  // right in double precision.
  const double q = static_cast<float>(c.flowRate / 3600.0);
  // Tests the rounded quotient, so a flow tiny enough to underflow to zero is refused too.
  if (q == 0) return DerivationFault::kZeroFlowRate;
  const double size = c.inletSize;
  if (size == 0) return DerivationFault::kZeroInletSize;
  double u = 0;
  if (c.inletShape == 0) {
    u = static_cast<float>(q * 4.0 / 3.141592 / size / size);
  } else {
    if (c.weirWidth == 0) return DerivationFault::kZeroWeirWidth;
    u = static_cast<float>(q / size / static_cast<double>(c.weirWidth));
  }
  const double t0 = c.initialTemp;
  const double tin = c.inletTemp;
  if (tin - t0 == 0) return DerivationFault::kEqualTemperatures;
  const double rho0 = waterDensity(t0);
  float deltaRho = static_cast<float>(rho0 - static_cast<double>(waterDensity(tin)));
  // Only the size of the difference counts: an inlet at 10 degrees into water at 20 is denser,
  // which makes the difference negative before this line.
  if (deltaRho < 0) deltaRho = -deltaRho;

  DerivedParameters out;
  out.archimedesNumber = static_cast<float>(size * 9.8 * deltaRho / rho0 / u / u);
  out.diffusionNumber = static_cast<float>(static_cast<double>(c.diffusivity) / 3600.0 *
                                           c.tankVolume / size / size / q);
  out.depthRatio = static_cast<float>(c.waterDepth / size);
  // With 10 degrees at the start, 20 at the inlet and a limit of 15, this is 5 / 10 = 0.5.
  out.limitTheta = static_cast<float>((c.supplyLimitTemp - t0) / (tin - t0));
  if (!finite(out.archimedesNumber) || !finite(out.diffusionNumber) || !finite(out.depthRatio) ||
      !finite(out.limitTheta)) {
    return DerivationFault::kResultOutOfRange;
  }
  // Copied only after every check has passed, so a fault leaves d as it was; the grid fields are
  // not touched here either.
  d.archimedesNumber = out.archimedesNumber;
  d.diffusionNumber = out.diffusionNumber;
  d.depthRatio = out.depthRatio;
  d.limitTheta = out.limitTheta;
  return DerivationFault::kNone;
}

void deriveGrid(const CaseParameters& c, DerivedParameters& d) {
  const int n = c.nodeCount;
  // N = 0 has no heights (and is refused before the model runs); a negative N
  // writes none either.
  if (n > 0) {
    // N layers have N + 1 heights: N = 4 gives 1, 0.75, 0.5, 0.25 and 0. The second condition
    // keeps a large N inside the array.
    for (int j = 0; j <= n && j < kProfileCapacity; ++j) {
      d.nodeHeights[static_cast<size_t>(j)] =
          static_cast<float>(1.0 - static_cast<double>(j) / static_cast<double>(n));
    }
  }
  // Integer division drops the remainder: 1003 steps give 200, and fewer than 5 give 0.
  d.snapshotInterval = c.stepCount / 5;
}

std::optional<tssim::Refusal> refusalFor(DerivationFault fault, const CaseParameters& c) {
  using tssim::Reason;
  using tssim::Refusal;
  switch (fault) {
    case DerivationFault::kNone:
      return std::nullopt;
    case DerivationFault::kValueOutOfRange:
      return Refusal(Reason::kValueOutOfRange);
    case DerivationFault::kZeroFlowRate:
      return Refusal(Reason::kZeroFlowRate);
    case DerivationFault::kZeroInletSize:
      // The fault does not tell the two inlets apart, so the shape selects the message; this is
      // why the case is passed in.
      return Refusal(c.inletShape == 0 ? Reason::kZeroPipeDiameter : Reason::kZeroWeirHeight);
    case DerivationFault::kZeroWeirWidth:
      return Refusal(Reason::kZeroWeirWidth);
    case DerivationFault::kEqualTemperatures:
      return Refusal(Reason::kEqualTemperatures);
    case DerivationFault::kResultOutOfRange:
      return Refusal(Reason::kDerivedOutOfRange);
  }
  return std::nullopt;
}

std::optional<tssim::Refusal> deriveParameters(const CaseParameters& c, DerivedParameters& d) {
  if (auto refusal = refusalFor(deriveNumbers(c, d), c)) return refusal;
  deriveGrid(c, d);
  return std::nullopt;
}

tssim::DerivedNumbers publicNumbers(const DerivedParameters& d) {
  return {d.archimedesNumber, d.diffusionNumber, d.depthRatio, d.limitTheta};
}

}  // namespace tscase

namespace tssim {

Derivation derive(const Case& c) {
  tscase::DerivedParameters d;
  Derivation out;
  // On a refusal the numbers in the result keep their initial values.
  out.refusal = tscase::refusalFor(tscase::deriveNumbers(c, d), c);
  if (!out.refusal) out.numbers = tscase::publicNumbers(d);
  return out;
}

}  // namespace tssim

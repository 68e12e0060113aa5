#include "check/celik.h"

#include <cmath>

namespace check {

CelikEstimate celikEstimate(const GridValue& g1, const GridValue& g2, const GridValue& g3) {
  CelikEstimate out;
  const double e21 = g2.phi - g1.phi;
  const double e32 = g3.phi - g2.phi;
  if (e21 == 0 || e32 == 0) {
    out.condition = "no_difference";
    return out;
  }
  // R = e21 / e32: the differences shrink with the same sign (monotonic),
  // change sign (oscillatory), or grow.
  const double R = e21 / e32;
  out.condition = R < 0 ? "oscillatory" : R < 1 ? "monotonic" : "divergent";
  if (R >= 1) return out;

  const double r21 = g2.h / g1.h;
  const double r32 = g3.h / g2.h;
  const double s = e32 / e21 > 0 ? 1.0 : -1.0;
  // p = |ln|e32/e21| + q(p)| / ln r21, q(p) = ln((r21^p - s) / (r32^p - s)),
  // by fixed-point iteration from q = 0 (which is exact when r21 = r32).
  const double lnRatio = std::log(std::fabs(e32 / e21));
  double p = std::fabs(lnRatio) / std::log(r21);
  bool converged = false;
  for (int i = 0; i < 200 && std::isfinite(p); ++i) {
    const double q = std::log((std::pow(r21, p) - s) / (std::pow(r32, p) - s));
    const double next = std::fabs(lnRatio + q) / std::log(r21);
    if (std::fabs(next - p) <= 1e-14 * std::fabs(next)) {
      p = next;
      converged = true;
      break;
    }
    p = next;
  }
  if (!converged || !std::isfinite(p) || p <= 0) {
    out.condition = "no_order";
    return out;
  }
  const double r21p = std::pow(r21, p);
  out.order = p;
  out.extrapolated = (r21p * g1.phi - g2.phi) / (r21p - 1);
  if (g1.phi != 0) out.gciFine = 1.25 * std::fabs((g1.phi - g2.phi) / g1.phi) / (r21p - 1);
  return out;
}

}  // namespace check

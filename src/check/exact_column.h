#pragma once
// The exact solution of the column alone: dtheta/dtau + dtheta/dzeta =
// (1/Pe) d2theta/dzeta2 on 0 <= zeta <= 1, theta = 0 at tau = 0, theta = 1
// at the inlet (zeta = 0) and no gradient at the outlet (zeta = 1, the
// Danckwerts condition). With a = Pe / 2, theta = 1 - e^(a zeta - a tau / 2) w
// turns it into w_tau = w_zetazeta / Pe, whose eigenfunctions sin(beta zeta)
// meet the outlet condition where beta cos beta + a sin beta = 0:
//
//   theta = 1 - sum_k c_k sin(beta_k zeta) exp(a zeta - a tau / 2 - beta_k^2 tau / Pe),
//   beta_k the root in ((k - 1/2) pi, k pi),
//   c_k = [beta_k / (a^2 + beta_k^2)] / [1/2 - sin(2 beta_k) / (4 beta_k)]
//
// (c_k expands e^(-a zeta) in those eigenfunctions). The factor e^(a zeta)
// makes the sum lose digits as Pe grows; in double it is good to about
// Pe = 50, and refused beyond.

#include <optional>
#include <vector>

namespace check {

class ExactColumn {
 public:
  // Nothing when Pe is above 50 (or not positive).
  static std::optional<ExactColumn> forPeclet(double peclet);
  // theta at zeta (0..1) and tau (turnovers, > 0).
  double theta(double zeta, double tau) const;

 private:
  explicit ExactColumn(double peclet);
  double pe_, a_;
  std::vector<double> beta_, c_;
};

}  // namespace check

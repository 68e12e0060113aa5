#include "check/exact_column.h"

#include <cmath>
#include <numbers>

namespace check {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kTerms = 4000;  // enough for tau down to 1e-3 at Pe = 50

// The root of beta cos beta + a sin beta in ((k - 1/2) pi, k pi), where
// the function changes sign, by bisection to the last bit.
double rootOf(int k, double a) {
  double lo = (k - 0.5) * kPi, hi = k * kPi;
  const auto f = [a](double b) { return b * std::cos(b) + a * std::sin(b); };
  const double flo = f(lo);
  for (int i = 0; i < 200 && hi - lo > 0; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (mid <= lo || mid >= hi) break;
    if ((f(mid) > 0) == (flo > 0)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

}  // namespace

std::optional<ExactColumn> ExactColumn::forPeclet(double peclet) {
  if (!(peclet > 0 && peclet <= 50)) return std::nullopt;
  return ExactColumn(peclet);
}

ExactColumn::ExactColumn(double peclet) : pe_(peclet), a_(peclet / 2) {
  for (int k = 1; k <= kTerms; ++k) {
    const double b = rootOf(k, a_);
    beta_.push_back(b);
    c_.push_back(b / (a_ * a_ + b * b) / (0.5 - std::sin(2 * b) / (4 * b)));
  }
}

double ExactColumn::theta(double zeta, double tau) const {
  const double growth = a_ * zeta - a_ * tau / 2;
  double sum = 0;
  for (size_t k = 0; k < beta_.size(); ++k) {
    const double decay = growth - beta_[k] * beta_[k] * tau / pe_;
    if (decay < -745) break;  // this term and every later one below the smallest double
    sum += c_[k] * std::sin(beta_[k] * zeta) * std::exp(decay);
  }
  return 1 - sum;
}

}  // namespace check

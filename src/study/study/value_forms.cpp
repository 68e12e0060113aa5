#include "study/study/value_forms.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tssim/case.h"
#include "tssim/exact_math.h"

namespace sweep {

std::vector<double> linearValues(double from, double to, int64_t count) {
  std::vector<double> out;
  if (count == 1) return {from};
  for (int64_t i = 0; i < count; ++i) {
    out.push_back(from + static_cast<double>(i) * (to - from) / static_cast<double>(count - 1));
  }
  return out;
}

std::vector<double> logValues(double from, double to, int64_t count) {
  std::vector<double> out;
  if (count == 1) return {from};
  for (int64_t i = 0; i < count; ++i) {
    // The correctly rounded power, so that every machine generates the same
    // values.
    const double exponent = static_cast<double>(i) / static_cast<double>(count - 1);
    out.push_back(from * tssim::exactPow(to / from, exponent));
  }
  return out;
}

int64_t stepValueCount(double from, double to, double step) {
  const double n = std::ceil((to - from) / step + 0.5) - 1;
  if (!(n >= 0)) return 0;
  if (n >= 9e18) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(n) + 1;
}

std::vector<double> stepValues(double from, double to, double step) {
  std::vector<double> out;
  const int64_t n = stepValueCount(from, to, step);
  for (int64_t i = 0; i < n; ++i) out.push_back(from + static_cast<double>(i) * step);
  return out;
}

// Values from + i step count while they stay less than half a step beyond
// `to`: i < (to - from) / step + 1/2.
// Values beyond the int64 range are not values: the count stops before them.
int64_t integerStepValueCount(int64_t from, int64_t to, int64_t step) {
  // A long double holds the difference of two int64 exactly.
  long double n =
      std::ceil((static_cast<long double>(to) - from) / static_cast<long double>(step) + 0.5L) - 1;
  if (!(n >= 0)) return 0;
  const long double room =
      step > 0 ? (static_cast<long double>(std::numeric_limits<int64_t>::max()) - from) / step
               : (static_cast<long double>(std::numeric_limits<int64_t>::min()) - from) / step;
  n = std::min(n, std::floor(room));
  if (n >= 9e18L) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(n) + 1;
}

std::vector<int64_t> integerStepValues(int64_t from, int64_t to, int64_t step) {
  std::vector<int64_t> out;
  const int64_t n = integerStepValueCount(from, to, step);
  int64_t v = from;
  for (int64_t i = 0; i < n; ++i) {
    out.push_back(v);
    if (i + 1 < n && __builtin_add_overflow(v, step, &v)) break;
  }
  return out;
}

int64_t stepsForStability(double K, double L, int N, double stability, double courant) {
  // 2^31, one beyond the largest step count: a case that needs more is
  // given this many and refused as too_many_steps, as tssim refuses it.
  constexpr double kTooMany = 2147483648.0;
  const double n = N;
  // S >= K N^2 / (stability L^2) and S >= N / courant; then checked in the
  // form the bound is written, in case the division rounded the wrong way.
  // Below 2^31 every S is exact in double, so S - 1 and S + 1 are the
  // neighbours, and a rounding is made good in a step or two.
  double s = std::max({5.0, std::ceil(K * n * n / (stability * L * L)), std::ceil(n / courant)});
  if (!(s < kTooMany)) return static_cast<int64_t>(kTooMany);  // NaN too
  const auto holds = [&](double S) {
    return K * n * n / (S * L * L) <= stability && n / S <= courant;
  };
  for (int i = 0; i < 4 && s > 5 && holds(s - 1); ++i) s -= 1;
  for (int i = 0; i < 4 && !holds(s) && s < kTooMany; ++i) s += 1;
  return static_cast<int64_t>(s);
}

std::string realText(double v) {
  return tssim::shortestText(static_cast<float>(v));
}

}  // namespace sweep

#include "model/zone_sum.h"

#include <algorithm>
#include <cmath>

namespace model {

// Why this is exact. Let s lie in the binade [2^(e-1), 2^e), where doubles
// are the multiples of u = 2^(e-53). For v > 0 with v/u not an odd multiple
// of 1/2, round-to-nearest gives fl(s + v) = s + delta with delta = u *
// round(v/u), the same for every s of the binade, as long as the exact sum
// s + v stays below 2^e. So j additions that all stay inside the binade add
// exactly j * delta, a multiple of u that the binade represents exactly.
// Near the top of the binade, at a tie, and whenever anything is unusual, one
// real addition is made instead, so the walk never leaves the loop's results.
double addRepeatedly(double start, double v, int64_t count) {
  double s = start;
  if (count <= 0) return s;
  if (v < 0) return -addRepeatedly(-start, -v, count);  // rounding is symmetric
  if (!(v > 0) || !std::isfinite(v) || !std::isfinite(s)) {
    // v is zero or not finite: after the first addition nothing changes.
    return s + v;
  }
  while (count > 0) {
    if (!(s > 0) || !std::isfinite(s)) {
      s = s + v;
      --count;
      continue;
    }
    int e = 0;
    std::frexp(s, &e);  // s in [2^(e-1), 2^e)
    const double upper = std::ldexp(1.0, e);
    const double u = std::ldexp(1.0, std::max(e - 53, -1074));
    const double q = v / u;  // exact: a scaling by a power of two
    if (v >= upper / 2 || q - std::floor(q) == 0.5) {
      s = s + v;  // leaves the binade at once, or a tie
      --count;
      continue;
    }
    const double delta = std::nearbyint(q) * u;
    if (delta == 0) return s;  // v is below half an ulp: s never moves again
    // How many additions keep s + v below the top of the binade; the estimate
    // is rounded, so keep a margin of two and let real additions finish.
    const double room = std::floor((upper - s - v) / delta) - 2;
    const int64_t bulk = room > 0 ? std::min<int64_t>(count, static_cast<int64_t>(std::min(room, 9e15))) : 0;
    s = s + static_cast<double>(bulk) * delta;  // exact: a multiple of u inside the binade
    count -= bulk;
    if (count > 0) {
      s = s + v;
      --count;
    }
  }
  return s;
}

}  // namespace model

#include "tssim/exact_math.h"

#include <array>
#include <cmath>

// From libquadmath (GCC's runtime library, Debian's libquadmath0). Declared
// here rather than through quadmath.h, which lives among GCC's private
// headers where clang does not look.
extern "C" {
__float128 expq(__float128);
__float128 exp2q(__float128);
__float128 powq(__float128, __float128);
}

namespace tssim {
namespace {

// Double-double arithmetic without fused operations (the build forbids
// contraction): exact sums and products as a pair hi + lo.
struct DoubleDouble {
  double hi, lo;
};

DoubleDouble twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

DoubleDouble split(double a) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double t = kSplitter * a;
  const double hi = t - (t - a);
  return {hi, a - hi};
}

DoubleDouble twoProduct(double a, double b) {
  const double p = a * b;
  const DoubleDouble x = split(a), y = split(b);
  const double err = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
  return {p, err};
}

// ln 2 / 64 in three parts; the first has 40 significant bits, so that k
// times it is exact for |k| < 2^13, that is |x| < 88.
constexpr double kLn2By64Hi = 0x1.62e42fefa4000p-7;
constexpr double kLn2By64Mid = -0x1.8432a1b0e2634p-49;
constexpr double kLn2By64Lo = 0x1.f97b57a079a19p-109;
constexpr double k64ByLn2 = 0x1.71547652b82fep+6;

// 2^(j/64) for j = 0..63 as hi + lo, from libquadmath once.
struct PowersOfTwo {
  std::array<DoubleDouble, 64> t;
  PowersOfTwo() {
    for (int j = 0; j < 64; ++j) {
      const __float128 q = exp2q(static_cast<__float128>(j) / 64);
      const double hi = static_cast<double>(q);
      t[static_cast<size_t>(j)] = {hi, static_cast<double>(q - hi)};
    }
  }
};

double slowExp(double x) {
  return static_cast<double>(expq(static_cast<__float128>(x)));
}

}  // namespace

// exp(x) = 2^k * 2^(j/64) * exp(r) with x = (64k + j) ln2/64 + r, |r| <=
// ln2/128. exp(r) - 1 is a short series: its terms beyond r^7/7! are below
// 2^-85, and its tail after 1 + r is formed in double, which errs by about
// r^2 2^-53 < 2^-67. The whole result is then good to well within 2^-63 of
// itself; when rounding hi + lo to double could go either way within that
// bound, libquadmath decides.
double exactExp(double x) {
  if (!(x > -88.0 && x < 88.0)) return slowExp(x);  // large, infinite or NaN arguments
  static const PowersOfTwo powers;
  const double kReal = std::nearbyint(x * k64ByLn2);
  const auto k = static_cast<int>(kReal);
  // r = x - k ln2/64 as a double-double.
  const double a = x - kReal * kLn2By64Hi;  // exact: k * hi is exact, and x is near it
  const DoubleDouble b = twoProduct(kReal, kLn2By64Mid);
  DoubleDouble r = twoSum(a, -b.hi);
  r.lo = (r.lo - b.lo) - kReal * kLn2By64Lo;
  const DoubleDouble rr = twoSum(r.hi, r.lo);
  const double rh = rr.hi;
  const double tail =
      rh * rh *
      (0.5 + rh * (1.0 / 6 + rh * (1.0 / 24 + rh * (1.0 / 120 + rh * (1.0 / 720 + rh / 5040)))));
  DoubleDouble e = twoSum(1.0, rh);
  e.lo = e.lo + (rr.lo + tail);
  // Times 2^(j/64).
  const DoubleDouble& t = powers.t[static_cast<size_t>(k & 63)];
  const DoubleDouble p = twoProduct(t.hi, e.hi);
  const double lo = p.lo + (t.hi * e.lo + t.lo * e.hi);
  const DoubleDouble m = twoSum(p.hi, lo);
  // The rounding check: hi + lo +- bound must round to the same double.
  const double bound = std::fabs(m.hi) * 0x1p-63;
  const double up = m.hi + (m.lo + bound);
  const double down = m.hi + (m.lo - bound);
  if (up != down) return slowExp(x);
  return std::ldexp(up, k >> 6);  // exact: for |x| < 88 the result is a normal double
}

double exactPow(double x, double y) {
  // Called with the same arguments again and again by a plain time loop;
  // remember the last one.
  static thread_local double lastX = NAN, lastY = NAN, last = NAN;
  if (x == lastX && y == lastY) return last;
  lastX = x;
  lastY = y;
  last = static_cast<double>(powq(static_cast<__float128>(x), static_cast<__float128>(y)));
  return last;
}

}  // namespace tssim

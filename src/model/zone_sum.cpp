#include "model/zone_sum.h"

#include <bit>
#include <cstdint>

namespace model {
namespace {

constexpr uint64_t kMantissa = (uint64_t{1} << 52) - 1;
constexpr int64_t kImplicit = int64_t{1} << 52;
constexpr int64_t kBinadeEnd = int64_t{1} << 53;

// A double split as S * 2^(exponent - 1075), S in [2^52, 2^53): S counts
// ulps of its binade.
struct Scaled {
  int64_t S;
  int exponent;  // biased
};

// Walks the binades in integers: from s = S u (u the ulp of s), every
// addition of v = q u inside the binade adds D = round(q) ulps, and the one
// that leaves it is rounded to the next binade's ulp, 2u, by hand. Returns
// false, leaving `s` and `count` where it stopped, when something needs the
// real addition (the end of the exponent range).
bool walkBinades(Scaled& s, uint64_t vMantissa, int vExponent, int64_t& count) {
  while (count > 0) {
    const int shift = s.exponent - vExponent;  // q = vMantissa / 2^shift
    if (shift >= 63 || s.exponent >= 2045) return false;
    const auto whole = static_cast<int64_t>(vMantissa >> shift);
    const auto fraction = static_cast<int64_t>(vMantissa & ((uint64_t{1} << shift) - 1));
    const int64_t half = int64_t{1} << (shift - 1);
    int64_t d = whole + (fraction > half ? 1 : 0);
    if (fraction == half) {
      // A tie: S + whole + 1/2 rounds to the even neighbour. After one such
      // addition S is even, and then every later one adds the even one of
      // whole and whole + 1: S + whole is even when whole is, and S + whole
      // + 1 is even when whole is odd. (Rounding up to 2^53 is the next
      // binade's first value, exact as S u; the crossing below takes it.)
      // When S + whole is already past the binade, the crossing below
      // rounds this addition instead.
      if (s.S + whole < kBinadeEnd) {
        s.S += whole + ((s.S + whole) & 1);
        if (--count == 0) return true;
      }
      d = whole + (whole & 1);
    }
    if (d == 0) {  // v is below half an ulp: nothing ever changes again
      count = 0;
      return true;
    }
    // The additions j = 1, 2, ... stay in the binade while
    // S + (j - 1) d + q < 2^53, that is (j - 1) d <= c - x with
    // c = 2^52 - whole - 1 and x = S - 2^52.
    const int64_t c = kImplicit - (whole + 1);
    const int64_t x = s.S - kImplicit;
    if (x <= c) {
      // floor((c - x) / d). With c = Q d + r, that is Q - [x > r] - [x > r + d]
      // while x <= r + 2d, which holds after every crossing (S starts a binade
      // at most about one d above 2^52); Q and r depend only on the binade,
      // not on S, so their division stays off the chain of additions.
      const int64_t Q = c / d;
      const int64_t r = c - Q * d;
      const int64_t t = x <= r + 2 * d ? Q - (x > r ? 1 : 0) - (x > r + d ? 1 : 0) : (c - x) / d;
      const int64_t bulk = t + 1 < count ? t + 1 : count;
      s.S += bulk * d;
      count -= bulk;
      if (count == 0) return true;
    }
    // The next addition leaves the binade: the exact sum, in units of 2u, is
    // (S + whole) / 2 + fraction / 2^(shift + 1), rounded to nearest even.
    const int64_t y = s.S + whole;
    const int64_t a = y >> 1;
    const int64_t r = ((y & 1) << shift) + fraction;  // the remainder, in units of 2^-(shift+1)
    const int64_t pivot = int64_t{1} << shift;
    const int64_t next = a + ((r > pivot || (r == pivot && (a & 1) != 0)) ? 1 : 0);
    if (next < kImplicit || next >= kBinadeEnd) return false;  // not the next binade
    s.S = next;
    ++s.exponent;
    --count;
  }
  return true;
}

}  // namespace

// Why this is exact. Let s > 0 lie in the binade [2^(e-1), 2^e), where the
// doubles are the multiples of u = 2^(e-53): s = S u with S an integer in
// [2^52, 2^53). Let q = v / u. The exact sum s + v = (S + q) u rounds to
// (S + round(q)) u as long as S + q < 2^53, that is, while it stays in the
// binade, and as long as q is not an odd multiple of 1/2 (a tie, whose
// rounding depends on S). So with D = round(q) the j-th of a run of
// additions gives S + j D, for every j with S + (j - 1) D + q < 2^53, and
// one division tells how many additions the binade takes; the next one
// leaves it and is rounded to the next binade's ulp. Everything unusual
// (zero, subnormal or huge values, infinities, NaN, ties) takes real
// additions.
double addRepeatedly(double start, double v, int64_t count) {
  if (v < 0) return -addRepeatedly(-start, -v, count);  // rounding is symmetric
  double s = start;
  const uint64_t vBits = std::bit_cast<uint64_t>(v);
  const int vExponent = static_cast<int>(vBits >> 52);
  const uint64_t vMantissa = (vBits & kMantissa) | static_cast<uint64_t>(kImplicit);
  const bool vNormal = vExponent >= 1 && vExponent < 2047;
  // The first binades above v take fewer than eight additions each: a tight
  // loop of real ones, up to the binade where the walk pays.
  if (vNormal && v > 0 && s >= 0 && vExponent + 3 < 2047) {
    const double walkFrom = std::bit_cast<double>(static_cast<uint64_t>(vExponent + 3) << 52);
    while (count > 0 && s < walkFrom) {
      s = s + v;
      --count;
    }
  }
  while (count > 0) {
    const uint64_t sBits = std::bit_cast<uint64_t>(s);
    const int sExponent = static_cast<int>(sBits >> 52);  // s > 0 when it matters
    // Real additions while the binade takes only a few, and wherever the ulp
    // of s would not be a normal double.
    if (!vNormal || !(s > 0) || sExponent < 54 || sExponent - vExponent < 3) {
      s = s + v;
      --count;
      continue;
    }
    Scaled scaled{static_cast<int64_t>((sBits & kMantissa) | static_cast<uint64_t>(kImplicit)),
                  sExponent};
    const bool done = walkBinades(scaled, vMantissa, vExponent, count);
    // S < 2^53 with a normal ulp: S * u is exact.
    s = static_cast<double>(scaled.S) *
        std::bit_cast<double>(static_cast<uint64_t>(scaled.exponent - 52) << 52);
    if (done) return s;
    s = s + v;  // the addition the walk left to real arithmetic
    --count;
  }
  return s;
}

}  // namespace model

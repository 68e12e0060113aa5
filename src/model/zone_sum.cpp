#include "model/zone_sum.h"

#include <bit>
#include <cstdint>

namespace tssim::model {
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

// A positive normal double as S u.
Scaled scaledOf(double s) {
  const uint64_t bits = std::bit_cast<uint64_t>(s);
  return {static_cast<int64_t>((bits & kMantissa) | static_cast<uint64_t>(kImplicit)),
          static_cast<int>(bits >> 52)};
}

// 2^(exponent - 1023) for a biased exponent of a normal double.
double powerOfTwo(int exponent) {
  return std::bit_cast<double>(static_cast<uint64_t>(exponent) << 52);
}

// S u as a double: exact, since S < 2^53 and the ulp is a normal double.
double valueOf(const Scaled& s) {
  return static_cast<double>(s.S) * powerOfTwo(s.exponent - 52);
}

enum class Step { kDone, kNextBinade, kStuck };

// One binade in integers, whatever it holds: from s = S u (u the ulp of s),
// every addition of v = q u inside the binade adds D = round(q) ulps, and the
// one that leaves it is rounded to the next binade's ulp, 2u, by hand.
// kStuck leaves `s` and `count` where they were when something needs the
// real addition (the end of the exponent range).
Step generalBinade(Scaled& s, uint64_t vMantissa, int vExponent, int64_t& count) {
  const int shift = s.exponent - vExponent;  // q = vMantissa / 2^shift
  if (shift >= 63 || s.exponent >= 2045) return Step::kStuck;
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
      if (--count == 0) return Step::kDone;
    }
    d = whole + (whole & 1);
  }
  if (d == 0) {  // v is below half an ulp: nothing ever changes again
    count = 0;
    return Step::kDone;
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
    if (count == 0) return Step::kDone;
  }
  // The next addition leaves the binade: the exact sum, in units of 2u, is
  // (S + whole) / 2 + fraction / 2^(shift + 1), rounded to nearest even.
  const int64_t y = s.S + whole;
  const int64_t a = y >> 1;
  const int64_t r = ((y & 1) << shift) + fraction;  // the remainder, in units of 2^-(shift+1)
  const int64_t pivot = int64_t{1} << shift;
  const int64_t next = a + ((r > pivot || (r == pivot && (a & 1) != 0)) ? 1 : 0);
  if (next < kImplicit || next >= kBinadeEnd) return Step::kStuck;  // not the next binade
  s.S = next;
  ++s.exponent;
  --count;
  return count == 0 ? Step::kDone : Step::kNextBinade;
}

// Walks the binades from s = S u on. Returns false, leaving `s` and `count`
// where it stopped, when something needs the real addition.
bool walkBinades(Scaled& s, uint64_t vMantissa, int vExponent, int64_t& count) {
  while (count > 0) {
    switch (generalBinade(s, vMantissa, vExponent, count)) {
      case Step::kDone:
        return true;
      case Step::kStuck:
        return false;
      case Step::kNextBinade:
        break;
    }
  }
  return true;
}

// The sum from zero of `count` copies of a normal v > 0, for counts below
// 2^23 (so the walk stops below shift 27 and d stays above 2^25) and v far
// from the ends of the exponent range: the time loop's zone sums. The same
// walk as generalBinade's, arranged for a short chain and few instructions:
// the binades whose q has no fraction or a fraction of one half are exactly
// the shifts up to trailing zeros of vMantissa + 1, so they are known before
// the walk starts, and every later binade takes the short step without a
// test.
double sumFromZero(double v, int64_t count) {
  const uint64_t vBits = std::bit_cast<uint64_t>(v);
  const int vExponent = static_cast<int>(vBits >> 52);
  const uint64_t vMantissa = (vBits & kMantissa) | static_cast<uint64_t>(kImplicit);
  // Real additions up to 2^(e + 3), e the exponent of v: from 4v, which is
  // below it, on to the first sum past it, which lands in the binade of
  // shift 3 at most one increment above its start.
  const double walkFrom = powerOfTwo(vExponent + 3);
  double s = v + v;
  s = s + v;
  s = s + v;
  count -= 4;
  while (count > 0 && s < walkFrom) {
    s = s + v;
    --count;
  }
  if (count == 0) return s;
  Scaled sum = scaledOf(s);  // in the binade of shift 3
  // The binades of shift 3 .. trailing zeros + 1, when there are any.
  const int lastSpecial = std::countr_zero(vMantissa) + 1;
  while (sum.exponent - vExponent <= lastSpecial) {
    const Step step = generalBinade(sum, vMantissa, vExponent, count);
    if (step == Step::kNextBinade) continue;
    // Done (or, which the range of v rules out, stuck: real additions).
    s = valueOf(sum);
    for (; count > 0; --count) s = s + v;
    return s;
  }
  // Then every binade takes the short step. Past the special binades, v's
  // mantissa has a set bit below bit shift - 1, so q = whole + fraction
  // rounds half up without a tie: d = (w + 1) / 2 with w = vMantissa /
  // 2^(shift - 1), and whole = w / 2 (integer halvings). With c = 2^52 -
  // whole - 1 = Q d + r and x = S - 2^52, the binade takes t + 1 = Q + 1 -
  // [x > r] - [x > r + d] additions (floor((c - x) / d) + 1 while x <= r +
  // 2d). And x <= d on entering every binade: the crossing into it rounds
  // (S_last + q') / 2 to an integer, where S_last <= 2^53 - 1 and q' = 2q is
  // the previous binade's increment, so S' <= (2^53 - 1 + q') / 2 + 1/2 =
  // 2^52 + q, that is x <= q < d + 1 (the prelude's real addition into the
  // first binade rounds the same way). So [x > r + d] is 0, t + 1 = Q + 1 -
  // [x > r], and the crossing leaves S' = (S + (t + 1) d + whole + 1) / 2,
  // halved exactly (the sum is even), which with (Q + 1) d = c - r + d is
  // (S + 2^52 + d - r - [x > r] d) / 2. On the chain from S to S' that is a
  // subtraction, a shift for the sign, a mask, a subtraction and the
  // halving; the division depends on v alone, and the integer divider keeps
  // it off the floating-point pipes that the update below the zone keeps
  // busy.
  int shift = sum.exponent - vExponent;
  auto w = static_cast<int64_t>(vMantissa >> (shift - 1));
  int64_t S = sum.S;
  for (;; ++shift) {
    const int64_t whole = w >> 1;
    const int64_t d = (w + 1) >> 1;
    w = whole;
    const int64_t c = kImplicit - (whole + 1);
    const int64_t Q = c / d;
    const int64_t r = c - Q * d;
    // A mask, not a branch: which way it goes follows the sum's low bits.
    const int64_t past = (kImplicit + r - S) >> 63;  // -1 when x > r
    const int64_t stay = Q + 1 + past;
    if (stay >= count) {
      S += count * d;
      break;
    }
    S = (S + (kImplicit + d - r) - (d & past)) >> 1;
    count -= stay + 1;
    if (count == 0) {
      ++shift;
      break;
    }
  }
  return valueOf({S, vExponent + shift});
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
// (zero, subnormal or huge values, infinities, NaN) takes real additions,
// and a tie binade its first addition by hand.
double addRepeatedly(double start, double v, int64_t count) {
  if (v < 0) return -addRepeatedly(-start, -v, count);  // rounding is symmetric
  // The zone sums: from zero, v normal and well inside the exponent range
  // (its sum's ulp normal, no overflow), fewer than 2^23 terms.
  if (start == 0 && count >= 4 && count < (int64_t{1} << 23) && v >= 0x1p-960 && v <= 0x1p960) {
    return sumFromZero(v, count);
  }
  double s = start;
  const uint64_t vBits = std::bit_cast<uint64_t>(v);
  const int vExponent = static_cast<int>(vBits >> 52);
  const uint64_t vMantissa = (vBits & kMantissa) | static_cast<uint64_t>(kImplicit);
  const bool vNormal = vExponent >= 1 && vExponent < 2047;
  // The first binades above v take fewer than eight additions each: a tight
  // loop of real ones, up to the binade where the walk pays.
  if (vNormal && v > 0 && s >= 0 && vExponent + 3 < 2047) {
    const double walkFrom = powerOfTwo(vExponent + 3);
    while (count > 0 && s < walkFrom) {
      s = s + v;
      --count;
    }
  }
  while (count > 0) {
    const int sExponent = static_cast<int>(std::bit_cast<uint64_t>(s) >> 52);  // s > 0 here
    // Real additions while the binade takes only a few, and wherever the ulp
    // of s would not be a normal double.
    if (!vNormal || !(s > 0) || sExponent < 54 || sExponent - vExponent < 3) {
      s = s + v;
      --count;
      continue;
    }
    Scaled scaled = scaledOf(s);
    const bool done = walkBinades(scaled, vMantissa, vExponent, count);
    s = valueOf(scaled);
    if (done) return s;
    s = s + v;  // the addition the walk left to real arithmetic
    --count;
  }
  return s;
}

}  // namespace tssim::model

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

enum class Step { kDone, kNextBinade, kStuck };

// One binade in integers, whatever it holds: from s = S u (u the ulp of s),
// every addition of v = q u inside the binade adds D = round(q) ulps, and the
// one that leaves it is rounded to the next binade's ulp, 2u, by hand.
// kStuck leaves `s` and `count` where they were when something needs the
// real addition (the end of the exponent range).
Step generalBinade(Scaled& s, uint64_t vMantissa, int vExponent, int64_t& count) {
  {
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
  }
  return count == 0 ? Step::kDone : Step::kNextBinade;
}

// The common binade, with its chain of dependent operations cut short: q
// has a fraction that is not one half (no tie, and an odd S + whole rounds
// up at the crossing), the shift is 3..24, and S starts the binade at most
// r + 2d above 2^52. Returns false, changing nothing, for any other binade.
//
// With t + 1 = Q + 1 - [x > r] - [x > r + d] additions inside the binade
// (x = S - 2^52), the crossing leaves S' = (S + (t + 1) d + whole + 1) / 2,
// halved exactly (the sum is even); and since (Q + 1) d = c - r + d,
// S + (t + 1) d + whole + 1 = S + 2^52 + d - r - ([x > r] + [x > r + d]) d.
// Everything but S comes from v, so the chain is two comparisons, two
// selections, an addition and a shift. The quotient comes from the
// reciprocal of v's mantissa: c * 2^shift / vMantissa is within a relative
// 2^(shift - 51) of c / d < 2^(shift + 1), so off by less than one, and one
// correction each way makes it exact.
bool leanBinade(Scaled& s, uint64_t vMantissa, int shift, double reciprocal, int64_t& count,
                bool& done) {
  const auto whole = static_cast<int64_t>(vMantissa >> shift);
  const auto fraction = static_cast<int64_t>(vMantissa & ((uint64_t{1} << shift) - 1));
  const int64_t half = int64_t{1} << (shift - 1);
  if (shift < 3 || shift > 24 || fraction == half || fraction == 0) return false;
  const int64_t d = whole + (fraction > half ? 1 : 0);
  const int64_t c = kImplicit - (whole + 1);
  // 2^(shift - 52), exact.
  const double scale = std::bit_cast<double>(static_cast<uint64_t>(1023 + shift - 52) << 52);
  int64_t Q = static_cast<int64_t>(static_cast<double>(c) * (reciprocal * scale));
  int64_t r = c - Q * d;
  const int64_t low = r >> 63;  // -1 when the estimate was one too large
  Q += low;
  r += d & low;
  const int64_t high = -static_cast<int64_t>(r >= d);  // -1 when one too small
  Q -= high;
  r -= d & high;
  const int64_t above1 = kImplicit + r;  // S > above1: x > r
  const int64_t above2 = above1 + d;     // S > above2: x > r + d
  if (s.S > above2 + d) return false;    // x > r + 2d
  const int64_t offset0 = kImplicit + d - r;
  const int64_t stay = Q + 1 - (s.S > above1 ? 1 : 0) - (s.S > above2 ? 1 : 0);
  if (stay >= count) {  // the sum ends in this binade
    s.S += count * d;
    count = 0;
    done = true;
    return true;
  }
  const int64_t offset = s.S > above2 ? offset0 - 2 * d : s.S > above1 ? offset0 - d : offset0;
  s.S = (s.S + offset) >> 1;
  ++s.exponent;
  count -= stay + 1;
  done = count == 0;
  return true;
}

// Walks the binades from s = S u on. Returns false, leaving `s` and `count`
// where it stopped, when something needs the real addition.
bool walkBinades(Scaled& s, uint64_t vMantissa, int vExponent, int64_t& count) {
  // 2^52 / vMantissa, for the quotients' estimates.
  const double reciprocal =
      static_cast<double>(kImplicit) / static_cast<double>(static_cast<int64_t>(vMantissa));
  while (count > 0) {
    bool done = false;
    if (s.exponent < 2045 &&
        leanBinade(s, vMantissa, s.exponent - vExponent, reciprocal, count, done)) {
      if (done) return true;
      continue;
    }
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

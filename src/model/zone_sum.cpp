#include "model/zone_sum.h"

#include <bit>
#include <cstdint>

namespace model {
namespace {

constexpr uint64_t kMantissa = (uint64_t{1} << 52) - 1;
constexpr uint64_t kImplicit = uint64_t{1} << 52;

}  // namespace

// Why this is exact. Let s > 0 lie in the binade [2^(e-1), 2^e), where the
// doubles are the multiples of u = 2^(e-53): s = S u with S an integer in
// [2^52, 2^53). Let q = v / u. The exact sum s + v = (S + q) u rounds to
// (S + round(q)) u as long as S + q < 2^53, that is, while it stays in the
// binade, and as long as q is not an odd multiple of 1/2 (a tie, whose
// rounding depends on S). So with D = round(q) the j-th of a run of
// additions gives S + j D, for every j with S + (j - 1) D + q < 2^53. With
// Qc = floor(q) + 1 that condition reads (j - 1) D <= 2^53 - S - Qc in
// integers, so one division finds how many additions the binade takes; the
// next one leaves it and is made for real. Everything unusual (zero,
// subnormal or huge values, infinities, NaN, ties) takes real additions.
double addRepeatedly(double start, double v, int64_t count) {
  if (v < 0) return -addRepeatedly(-start, -v, count);  // rounding is symmetric
  double s = start;
  const uint64_t vBits = std::bit_cast<uint64_t>(v);
  const int vExponent = static_cast<int>(vBits >> 52);
  const uint64_t vMantissa = (vBits & kMantissa) | kImplicit;
  const bool vNormal = vExponent >= 1 && vExponent < 2047;
  while (count > 0) {
    const uint64_t sBits = std::bit_cast<uint64_t>(s);
    const int sExponent = static_cast<int>(sBits >> 52);  // s >= 0 when it matters
    // A binade that takes only a few additions is cheaper added plainly.
    const int shift = sExponent - vExponent;
    if (!vNormal || !(s > 0) || sExponent < 54 || sExponent >= 2046 || shift < 3) {
      s = s + v;
      --count;
      continue;
    }
    const uint64_t whole = shift >= 64 ? 0 : vMantissa >> shift;
    const uint64_t fraction = shift >= 64 ? vMantissa : vMantissa & ((uint64_t{1} << shift) - 1);
    const uint64_t half = shift >= 65 ? ~uint64_t{0} : uint64_t{1} << (shift - 1);
    if (fraction == half) {  // a tie
      s = s + v;
      --count;
      continue;
    }
    const uint64_t d = whole + (fraction > half ? 1 : 0);
    if (d == 0) return s;  // v is below half an ulp of s: s never moves again
    const uint64_t S = (sBits & kMantissa) | kImplicit;
    const uint64_t room = (kImplicit << 1) - S;  // 2^53 - S
    const uint64_t qc = whole + 1;
    if (room < qc) {  // the first addition already leaves the binade
      s = s + v;
      --count;
      continue;
    }
    // floor((room - qc) / d) through a double division, which is faster than
    // an integer one: both operands are below 2^53, so the rounded quotient
    // is off by at most one, and the integer check puts that right.
    const uint64_t slack = room - qc;
    uint64_t t = static_cast<uint64_t>(static_cast<double>(slack) / static_cast<double>(d));
    if (t * d > slack) --t;
    const uint64_t inBinade = t + 1;
    const int64_t bulk = inBinade < static_cast<uint64_t>(count) ? static_cast<int64_t>(inBinade) : count;
    // (S + bulk d) u: at most 2^53 u, exact as a double.
    const double u = std::bit_cast<double>(static_cast<uint64_t>(sExponent - 52) << 52);
    s = static_cast<double>(S + static_cast<uint64_t>(bulk) * d) * u;
    count -= bulk;
    if (count > 0) {  // leaves the binade
      s = s + v;
      --count;
    }
  }
  return s;
}

}  // namespace model

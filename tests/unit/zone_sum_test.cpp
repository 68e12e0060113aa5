// The binade shortcut against the serial sum it replaces.

#include "model/zone_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

double serial(double start, double v, int64_t count) {
  double s = start;
  for (int64_t i = 0; i < count; ++i) s = s + v;
  return s;
}

void expectSame(double start, double v, int64_t count) {
  const double fast = tssim::model::addRepeatedly(start, v, count);
  const double slow = serial(start, v, count);
  ASSERT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0)
      << std::hexfloat << "start " << start << " v " << v << " count " << count << ": " << fast
      << " vs " << slow;
}

TEST(ZoneSum, RandomValuesAndCounts) {
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int64_t> counts(0, 1200);
  for (int trial = 0; trial < 20000; ++trial) {
    const double v = (unit(rng) * 2 - 1) * std::pow(2.0, std::floor(unit(rng) * 80 - 60));
    const double start =
        trial % 3 == 0 ? 0.0 : (unit(rng) * 2 - 1) * std::pow(2.0, std::floor(unit(rng) * 40 - 30));
    expectSame(start, v, counts(rng));
  }
}

TEST(ZoneSum, ThetaLikeValues) {
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 20000; ++trial) expectSame(0.0, unit(rng), 1 + trial % 999);
}

TEST(ZoneSum, TiesAndEdges) {
  // Values whose increments are exact halves of an ulp somewhere on the way.
  const double ulpOf1 = std::ldexp(1.0, -52);
  const double values[] = {1.5 * ulpOf1,
                           0.5 * ulpOf1,
                           2.5 * ulpOf1,
                           1.0 + 0.5 * ulpOf1,
                           3.0,
                           0.75,
                           1.0 / 3,
                           0.1,
                           0.7,
                           std::ldexp(1.0, -1074),
                           std::ldexp(3.0, -1074),
                           1.0 - ulpOf1 / 2,
                           0.0,
                           -0.0,
                           std::ldexp(1.0, 1000),
                           1e308,
                           -0.1,
                           std::nextafter(0.5, 1.0),
                           std::nextafter(0.25, 0.0),
                           NAN,
                           INFINITY};
  const double starts[] = {0.0, -0.0, 1.0, 1.0 + ulpOf1, 7.0, -3.0, std::ldexp(1.0, 52), 1e308};
  for (double v : values) {
    for (double start : starts) {
      for (int64_t count : {0, 1, 2, 3, 7, 64, 999, 5000}) expectSame(start, v, count);
    }
  }
  // Tiny normal values, where an ulp of the sum is subnormal.
  for (int e = -1022; e < -950; e += 3) expectSame(0.0, std::ldexp(1.37, e), 900);
  // Sums long enough to pass the binades whose quotients come from an
  // estimate (up to 2^24 times v) and go on beyond them.
  for (double v : {0.7316, 1.0 / 3, 0.999999999, std::nextafter(0.5, 1.0)}) {
    for (int64_t count :
         {int64_t{2'000'003}, int64_t{8'388'000}, int64_t{9'000'001}, int64_t{40'000'003}}) {
      expectSame(0.0, v, count);
    }
  }
  // A start that sits just below a binade edge, with increments that cross it.
  for (int k = 1; k < 200; ++k)
    expectSame(std::nextafter(2.0, 0.0), std::ldexp(static_cast<double>(k), -53), 300);
}

}  // namespace

namespace {

TEST(ZoneSum, ValuesWhoseIncrementIsATieInSomeBinade) {
  // v whose lowest `shift` mantissa bits are 1 0 ... 0: in the binade
  // `shift` above v every addition is an exact half-ulp tie, taken with
  // either parity of the sum before it.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<uint64_t> bits(0, (uint64_t{1} << 52) - 1);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 20000; ++trial) {
    const int shift = 1 + trial % 40;
    uint64_t mantissa = bits(rng) & ~((uint64_t{1} << shift) - 1);
    mantissa |= uint64_t{1} << (shift - 1);
    const uint64_t exponent = 1023 - static_cast<uint64_t>(trial % 7);
    double v;
    const uint64_t vBits = exponent << 52 | mantissa;
    std::memcpy(&v, &vBits, sizeof v);
    const double start = trial % 4 == 0 ? 0.0 : v * std::floor(unit(rng) * 40);
    expectSame(start, v, 1 + trial % 3000);
  }
}

}  // namespace

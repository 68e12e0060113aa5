// exp and pow against libquadmath, rounded to double.

#include "model/exact_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

extern "C" {
__float128 expq(__float128);
__float128 powq(__float128, __float128);
}

namespace {

double quadExp(double x) {
  return static_cast<double>(expq(static_cast<__float128>(x)));
}

void expectSameBits(double a, double b, double x) {
  ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0)
      << std::hexfloat << "x " << x << ": " << a << " vs " << b;
}

TEST(ExactExp, MatchesQuadruplePrecisionEverywhere) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> wide(-800, 800), narrow(-1, 0);
  for (int i = 0; i < 300000; ++i) {
    const double x = i % 3 == 0 ? wide(rng) : narrow(rng) * std::pow(10.0, -(i % 12));
    expectSameBits(tssim::exactExp(x), quadExp(x), x);
  }
}

TEST(ExactExp, TheArgumentsOfRealRuns) {
  // -dt / f for the step counts and zone fractions a run meets.
  for (int S : {5, 11, 1003, 10000, 1000000}) {
    for (int N : {4, 30, 100, 1000}) {
      for (int m = 2; m < N; ++m) {
        const float dt = static_cast<float>(1.0 / S);
        const float f = static_cast<float>(static_cast<double>(m) / N);
        const double x = static_cast<double>(-dt) / static_cast<double>(f);
        expectSameBits(tssim::exactExp(x), quadExp(x), x);
      }
    }
  }
}

TEST(ExactExp, EdgeValues) {
  EXPECT_EQ(tssim::exactExp(0.0), 1.0);
  EXPECT_EQ(tssim::exactExp(-0.0), 1.0);
  EXPECT_EQ(tssim::exactExp(-INFINITY), 0.0);
  EXPECT_EQ(tssim::exactExp(INFINITY), INFINITY);
  EXPECT_TRUE(std::isnan(tssim::exactExp(NAN)));
  EXPECT_EQ(tssim::exactExp(1.0), 0x1.5bf0a8b145769p+1);  // e, correctly rounded
}

TEST(ExactPow, MatchesQuadruplePrecision) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> base(1e-6, 1e6);
  for (int i = 0; i < 20000; ++i) {
    const double x = base(rng), y = i % 2 ? -0.5 : -0.6;
    const double q =
        static_cast<double>(powq(static_cast<__float128>(x), static_cast<__float128>(y)));
    expectSameBits(tssim::exactPow(x, y), q, x);
  }
  EXPECT_EQ(tssim::exactPow(4.0, -0.5), 0.5);
}

}  // namespace

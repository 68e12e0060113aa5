// The shipped time loop against the loop written plainly (bench/), state,
// profiles and figures bit for bit, on cases that take its shortcuts through
// their corners: the zone reaching N - 1 in the middle of a run (nothing is
// updated from then on, and the terms of the last update must survive), the
// zone at N - 1 from the first step, captures that settle the state while
// it runs, both inlet shapes, small and large N.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "case/case_reader.h"
#include "model/exact_math.h"
#include "model/mixing_zone.h"
#include "model/tank_model.h"
#include "support/reference_loop.h"

namespace {

struct Outcome {
  std::unique_ptr<tssim::model::TankState> state = std::make_unique<tssim::model::TankState>();
  std::unique_ptr<tssim::Profiles> profiles = std::make_unique<tssim::Profiles>();
  tssim::Figures figures{};
};

// Every field of the state, bit for bit (the struct's padding is not part of
// it).
template <typename T>
bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

void expectSameState(const tssim::model::TankState& s, const tssim::model::TankState& t,
                     const char* text) {
  EXPECT_TRUE(sameBits(s.theta, t.theta)) << text;
  EXPECT_TRUE(sameBits(s.thetaNew, t.thetaNew)) << text;
  EXPECT_TRUE(sameBits(s.diffusionPrev, t.diffusionPrev)) << text;
  EXPECT_TRUE(sameBits(s.advectionPrev, t.advectionPrev)) << text;
  EXPECT_TRUE(sameBits(s.timeStep, t.timeStep)) << text;
  EXPECT_TRUE(sameBits(s.nodeSpacing, t.nodeSpacing)) << text;
  EXPECT_TRUE(sameBits(s.mixingFraction, t.mixingFraction)) << text;
  EXPECT_EQ(s.mixingNodeCount, t.mixingNodeCount) << text;
  EXPECT_TRUE(sameBits(s.zoneMean, t.zoneMean)) << text;
  EXPECT_TRUE(sameBits(s.mixedTheta, t.mixedTheta)) << text;
  EXPECT_TRUE(sameBits(s.diffusionTerm, t.diffusionTerm)) << text;
  EXPECT_TRUE(sameBits(s.advectionTerm, t.advectionTerm)) << text;
  EXPECT_TRUE(sameBits(s.outflowSum, t.outflowSum)) << text;
  EXPECT_EQ(s.snapshotIndex, t.snapshotIndex) << text;
  EXPECT_EQ(s.limitCaptured, t.limitCaptured) << text;
}

struct Case {
  const char* text;
  double startFraction;  // > 0: the depth ratio set so that the zone starts at this fraction
};

TEST(PlainLoop, TheShippedLoopLeavesWhatThePlainOneLeaves) {
  const Case cases[] = {
      {"0 100 10000 15 5 10 36 200 4 0.2 0 0.36", 0},
      {"1 37 20000 15 5 10 36 200 1.25 0.1 1.0 0.36", 0},
      {"0 60 60000 15 5 10 36 200 4 0.2 0 0.36", 0.75},      // N - 1 from about step 40 000
      {"1 50 50000 15 5 10 36 200 1.25 0.1 1.0 0.36", 0.9},  // N - 1 after a few thousand steps
      {"1 4 11 15 5 10 36 200 1.25 0.1 1.0 0.36", 2.0},      // N - 1 from step 1
      {"0 300 100000 15 5 10 36 200 4 0.2 0 0.05", 0},
  };
  for (const Case& k : cases) {
    tssim::detail::StringSource in(k.text);
    tssim::Case c;
    ASSERT_FALSE(tssim::detail::readCaseFields(in, c).stepCountTooLarge) << k.text;
    tssim::Derivation d = tssim::derive(c);
    ASSERT_FALSE(d.refusal) << k.text;
    if (k.startFraction > 0) {
      const tssim::model::MixingCorrelation m = tssim::model::mixingCorrelation(c.inletShape);
      d.numbers.L =
          static_cast<float>(tssim::exactPow(static_cast<double>(d.numbers.Ar), m.exponent) *
                             m.coefficient / k.startFraction);
    }
    Outcome shipped, plain;
    tssim::model::ModelOutputs out{*shipped.profiles, shipped.figures, 0, 0, 0, {}};
    tssim::model::ModelRun run{c, d};
    run.finalState = shipped.state.get();
    const auto refusal = tssim::model::runTankModel(run, out);
    ASSERT_FALSE(refusal.has_value()) << k.text << ": " << refusal->key();
    tssim_test::referenceTankModel(c, d, *plain.state, *plain.profiles, plain.figures);
    expectSameState(*shipped.state, *plain.state, k.text);
    EXPECT_EQ(shipped.state->stepNumber, c.stepCount) << k.text;  // the plain loop's ends at S + 1
    EXPECT_EQ(std::memcmp(shipped.profiles.get(), plain.profiles.get(), sizeof(tssim::Profiles)), 0)
        << k.text;
    EXPECT_EQ(std::memcmp(&shipped.figures, &plain.figures, sizeof plain.figures), 0) << k.text;
    if (k.startFraction > 0) {
      EXPECT_EQ(shipped.state->mixingNodeCount, c.nodeCount - 1) << k.text;
    }
  }
}

}  // namespace

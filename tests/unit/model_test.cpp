#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "case/case_reader.h"
#include "model/mixing_zone.h"
#include "model/tank_model.h"
#include "model/zone_schedule.h"

namespace {

using tssim::model::TankState;

tssim::Case caseOf(const std::string& text) {
  tssim::detail::StringSource in(text);
  tssim::Case c;
  tssim::detail::readCaseFields(in, c);
  return c;
}

tssim::Derivation deriveAll(const tssim::Case& c) {
  tssim::Derivation d = tssim::derive(c);
  EXPECT_FALSE(d.refusal);
  return d;
}

// What a run tells its observer of its captures: a colour as tssim draws it
// (7 white for a snapshot, 1 blue for the limit) and the profile.
class CaptureLog : public tssim::RunObserver {
 public:
  void onCapture(const tssim::CaptureView& c) override {
    colours.push_back(c.kind == tssim::CaptureKind::kSnapshot ? 7 : 1);
    profiles.emplace_back(c.profile.begin(), c.profile.end());
  }
  std::vector<int> colours;
  std::vector<std::vector<float>> profiles;
};

// A model run with an observer that logs the captures.
class ModelHarness {
 public:
  ModelHarness(const tssim::Case& c, const tssim::Derivation& d)
      : input(c), derived(d), profiles(std::make_unique<tssim::Profiles>()) {}
  // The exit status when the run is refused.
  std::optional<int> run(tssim::model::UpdateKernel kernel = tssim::model::bestUpdateKernel()) {
    final = std::make_unique<TankState>();
    tssim::model::ModelOutputs out{*profiles, figures, 0, 0, 0, {}};
    tssim::model::ModelRun modelRun{input, derived, kernel, &log, nullptr, final.get()};
    const auto refusal = tssim::model::runTankModel(modelRun, out);
    limitStep = out.limitStep;
    if (refusal) return refusal->exitStatus();
    return std::nullopt;
  }
  std::vector<int> profileColours() const { return log.colours; }

  tssim::Case input;
  tssim::Derivation derived;
  CaptureLog log;
  tssim::Figures figures;
  std::unique_ptr<TankState> final;
  std::unique_ptr<tssim::Profiles> profiles;
  int32_t limitStep = 0;
};

// Steps a state by hand, as the run does; `s` is the state after each step.
struct Stepper {
  Stepper(const tssim::Case& c, const tssim::Derivation& d)
      : loop(c, d, tssim::model::updateNodesScalar),
        s(&loop.state()),
        depthAtStart(tssim::model::zoneDepthAtStart(tssim::model::mixingCorrelation(c.inletShape),
                                                    d.numbers.Ar, d.numbers.L)) {}
  bool step() {
    const bool finite = loop.step();
    s = &loop.state();
    return finite;
  }
  tssim::model::TimeLoop loop;
  TankState* s;
  double depthAtStart;
};

tssim::Derivation workedDerived() {
  tssim::Derivation d;
  d.numbers.Ar = 4;
  d.numbers.L = 10;
  d.numbers.K = 1;
  d.numbers.Tlimit = 0.5f;
  return d;
}

TEST(MixingZone, WorkedStepForAPipe) {
  tssim::Case c = caseOf("0 100 100");
  Stepper st(c, workedDerived());
  EXPECT_EQ(st.s->timeStep, 0.01f);
  EXPECT_LT(st.s->timeStep, 0.01);
  EXPECT_EQ(st.s->nodeSpacing, 0.1f);
  const float f1 = tssim::model::correlationFraction(st.depthAtStart, st.s->timeStep, 1);
  EXPECT_NEAR(f1, 0.039, 1e-7);
  EXPECT_GT(f1, 0.039);
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.s->mixingNodeCount, 3);
  EXPECT_EQ(st.s->mixingFraction, 0.03f);
  EXPECT_EQ(st.s->zoneMean, 0.0);
  EXPECT_NEAR(st.s->mixedTheta, 1 - std::exp(-1.0 / 3), 1e-6);
  EXPECT_NEAR(tssim::model::correlationFraction(st.depthAtStart, st.s->timeStep, 2), 0.043, 1e-7);
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.s->mixingNodeCount, 4);
}

TEST(MixingZone, WorkedStepForAWeir) {
  Stepper st(caseOf("1 100 100"), workedDerived());
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.s->mixingNodeCount, 9);
  EXPECT_EQ(st.s->mixingFraction, 0.09f);
  EXPECT_NEAR(st.s->mixedTheta, 1 - std::exp(-1.0 / 9), 1e-6);
  EXPECT_NEAR(st.s->mixedTheta, 0.105, 1e-3);
}

TEST(MixingZone, NodeCountLimits) {
  EXPECT_EQ(tssim::model::zoneNodeCount(100, 0.029f), 2);
  EXPECT_EQ(tssim::model::zoneNodeCount(100, -0.5f), 0);
  EXPECT_EQ(tssim::model::zoneNodeCount(100, NAN), 0);
  EXPECT_EQ(tssim::model::zoneNodeCount(100, 1.0f), 99);
  EXPECT_EQ(tssim::model::zoneNodeCount(100, 3e38f), 99);
  EXPECT_EQ(tssim::model::zoneNodeCount(100, INFINITY), 99);
}

TEST(TimeStep, ZoneOfNMinusOneNodesFromStepOne) {
  tssim::Derivation d = workedDerived();
  d.numbers.L = 0.1f;  // correlation 3.5: the zone is the whole tank but node N
  Stepper st(caseOf("0 100 100"), d);
  for (int n = 0; n < 100; ++n) {
    ASSERT_TRUE(st.step());
    ASSERT_EQ(st.s->mixingNodeCount, 99);
    ASSERT_EQ(st.s->theta[100], 0.0);
    for (int i = 1; i <= 99; ++i) ASSERT_EQ(st.s->theta[static_cast<size_t>(i)], st.s->mixedTheta);
  }
}

TEST(TimeStep, InvariantsOfEveryStep) {
  const auto c = caseOf("0 100 10000 15 5 10 36 200 4 0.2 0 0.36");
  Stepper st(c, deriveAll(c));
  ASSERT_TRUE(st.step());
  const int m = st.s->mixingNodeCount;
  for (int i = m + 3; i <= 100; ++i) EXPECT_EQ(st.s->theta[static_cast<size_t>(i)], 0.0) << i;
  EXPECT_NE(st.s->theta[static_cast<size_t>(m + 1)], 0.0);
  for (int n = 0; n < 3000; ++n) {
    const double before99 = st.s->theta[99], before98 = st.s->theta[98];
    ASSERT_TRUE(st.step());
    if (st.s->mixingNodeCount < 99) {
      ASSERT_EQ(st.s->theta[101], before99);
      ASSERT_EQ(st.s->theta[102], before98);
    }
    ASSERT_EQ(st.s->theta[0], 0.0);
    for (int i = 1; i <= st.s->mixingNodeCount; ++i) {
      ASSERT_EQ(st.s->theta[static_cast<size_t>(i)], st.s->mixedTheta);
    }
  }
}

TEST(TimeStep, AnEqualStencilChangesOnlyByThePreviousTerms) {
  const tssim::model::UpdateConstants k = tssim::model::makeUpdateConstants(50, 20, 0.2f, 1e-4f);
  double theta[7] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  double next[7] = {};
  float dPrev[7] = {0, 0, 0, 0.25f, 0, 0, 0}, aPrev[7] = {0, 0, 0, 0.5f, 0, 0, 0};
  double half[7] = {0, 0, 0, (0.25 - 0.5) * 0.5, 0, 0, 0};
  ASSERT_TRUE(tssim::model::updateNodesScalar(theta, next, dPrev, aPrev, half, 3, 3, k));
  EXPECT_EQ(dPrev[3], 0.0f);
  EXPECT_EQ(aPrev[3], 0.0f);
  EXPECT_EQ(next[3], ((0.0 - 0.0) * 1.5 - (0.25 - 0.5) * 0.5) * static_cast<double>(1e-4f) + 0.5);
}

TEST(Kernels, EveryVariantGivesTheSameBits) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> value(-2, 2);
  const tssim::model::UpdateConstants k = tssim::model::makeUpdateConstants(50, 20, 0.2f, 1e-4f);
  std::vector<tssim::model::UpdateKernel> kernels = {tssim::model::updateNodesScalar,
                                                     tssim::model::updateNodesSse2};
  if (tssim::model::processorHasAvx2()) kernels.push_back(tssim::model::updateNodesAvx2);
  if (tssim::model::processorHasAvx512()) kernels.push_back(tssim::model::updateNodesAvx512);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<double> theta(1003);
    for (double& t : theta) t = value(rng) * std::pow(10.0, value(rng) * 20);
    // Values at the ends of the range: products that overflow, subnormals,
    // signed zeros.
    const double extremes[] = {1e308, -1e308, 4e-320, -4e-320, -0.0, 0.0, 1e300, 3e-310};
    for (int e = 0; e < 8; ++e) theta[static_cast<size_t>(rng() % 1003)] = extremes[e];
    std::vector<float> prevD(1001), prevA(1001);
    std::vector<double> prevHalf(1001);
    for (size_t i = 0; i < 1001; ++i) {
      prevD[i] = static_cast<float>(value(rng));
      prevA[i] = static_cast<float>(value(rng));
      prevHalf[i] = (static_cast<double>(prevD[i]) - prevA[i]) * 0.5;
    }
    // Long ranges, and short ones (1 to 120 nodes) whose whole vectors, pairs
    // and leftovers come in every combination.
    const int first = 2 + trial % 7;
    const int last = trial % 2 == 0 ? 1000 - trial % 5 : first + (trial * 13) % 120;
    std::vector<double> reference;
    std::vector<float> refD, refA;
    for (auto kernel : kernels) {
      std::vector<double> next(1003);
      auto d = prevD;
      auto a = prevA;
      auto half = prevHalf;
      kernel(theta.data(), next.data(), d.data(), a.data(), half.data(), first, last, k);
      // Without term arrays, as the time loop calls it: the same new values.
      std::vector<double> bare(1003);
      auto bareHalf = prevHalf;
      kernel(theta.data(), bare.data(), nullptr, nullptr, bareHalf.data(), first, last, k);
      ASSERT_EQ(std::memcmp(bare.data(), next.data(), next.size() * 8), 0);
      ASSERT_EQ(std::memcmp(bareHalf.data(), half.data(), half.size() * 8), 0);
      if (reference.empty()) {
        reference = next;
        refD = d;
        refA = a;
      } else {
        ASSERT_EQ(std::memcmp(next.data(), reference.data(), next.size() * 8), 0);
        ASSERT_EQ(std::memcmp(d.data(), refD.data(), d.size() * 4), 0);
        ASSERT_EQ(std::memcmp(a.data(), refA.data(), a.size() * 4), 0);
      }
    }
  }
}

// The ranged forms, as the time loop calls them when a range is kept: the
// same new values and half-terms as their kernels, and the range widened by
// exactly those values (NaN left out), whatever lanes each kernel uses.
TEST(Kernels, RangedFormsWidenByTheirNewValues) {
  using namespace tssim::model;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> value(-2, 2);
  const UpdateConstants k = makeUpdateConstants(50, 20, 0.2f, 1e-4f);
  std::vector<std::pair<UpdateKernel, RangedUpdateKernel>> kernels = {
      {updateNodesScalar, updateNodesScalarRanged}, {updateNodesSse2, updateNodesSse2Ranged}};
  if (processorHasAvx2()) kernels.emplace_back(updateNodesAvx2, updateNodesAvx2Ranged);
  if (processorHasAvx512()) kernels.emplace_back(updateNodesAvx512, updateNodesAvx512Ranged);
  for (const auto& [plain, ranged] : kernels) EXPECT_EQ(rangedFormOf(plain), ranged);
  for (int trial = 0; trial < 200; ++trial) {
    // Mostly tame values, sometimes wild ones (terms that overflow to
    // infinity or NaN), and signed zeros.
    const double scale = trial % 4 == 0 ? 20 : 0.5;
    std::vector<double> theta(1003);
    for (double& t : theta) t = value(rng) * std::pow(10.0, value(rng) * scale);
    for (int e = 0; e < 4; ++e) theta[static_cast<size_t>(rng() % 1003)] = e % 2 ? 0.0 : -0.0;
    std::vector<double> prevHalf(1001);
    for (double& h : prevHalf) h = value(rng) * 0.1;
    RangeLanes from;
    for (int i = 0; i < 8; ++i) {
      from.low[i] = -std::fabs(value(rng));
      from.high[i] = std::fabs(value(rng));
    }
    const int first = 2 + trial % 7;
    const int last = trial % 2 == 0 ? 1000 - trial % 5 : first + (trial * 13) % 120;
    for (const auto& [plain, rangedKernel] : kernels) {
      std::vector<double> want(1003), got(1003);
      auto wantHalf = prevHalf, gotHalf = prevHalf;
      const bool wantFinite =
          plain(theta.data(), want.data(), nullptr, nullptr, wantHalf.data(), first, last, k);
      const RangeLanes before = from;
      RangeLanes to;
      const bool gotFinite =
          rangedKernel(theta.data(), got.data(), gotHalf.data(), first, last, k, from, to);
      ASSERT_EQ(gotFinite, wantFinite);
      ASSERT_EQ(std::memcmp(got.data(), want.data(), want.size() * 8), 0);
      ASSERT_EQ(std::memcmp(gotHalf.data(), wantHalf.data(), wantHalf.size() * 8), 0);
      ASSERT_EQ(std::memcmp(&from, &before, sizeof from), 0);
      double wantLow = 0, wantHigh = 0, gotLow = 0, gotHigh = 0;
      for (int i = 0; i < 8; ++i) {
        wantLow = lowerOf(from.low[i], wantLow);
        wantHigh = higherOf(from.high[i], wantHigh);
        gotLow = lowerOf(to.low[i], gotLow);
        gotHigh = higherOf(to.high[i], gotHigh);
      }
      for (int i = first; i <= last; ++i) {
        wantLow = lowerOf(want[static_cast<size_t>(i)], wantLow);
        wantHigh = higherOf(want[static_cast<size_t>(i)], wantHigh);
      }
      ASSERT_EQ(gotLow, wantLow) << trial;
      ASSERT_EQ(gotHigh, wantHigh) << trial;
      ASSERT_FALSE(std::signbit(gotLow) && gotLow == 0);
    }
  }
}

TEST(Kernels, ReportAValueThatIsNotFinite) {
  const tssim::model::UpdateConstants k = tssim::model::makeUpdateConstants(50, 20, 0.2f, 1e-4f);
  std::vector<tssim::model::UpdateKernel> kernels = {tssim::model::updateNodesScalar,
                                                     tssim::model::updateNodesSse2};
  if (tssim::model::processorHasAvx2()) kernels.push_back(tssim::model::updateNodesAvx2);
  if (tssim::model::processorHasAvx512()) kernels.push_back(tssim::model::updateNodesAvx512);
  // Short and long ranges, the bad node early, in the middle or among the
  // last few.
  const struct {
    int last, bad;
  } cases[] = {{100, 57}, {100, 99}, {1000, 57}, {1000, 990}, {1000, 1000}};
  for (auto kernel : kernels) {
    for (const auto& c : cases) {
      std::vector<double> theta(1003, 0.5), next(1003), half(1001);
      std::vector<float> d(1001), a(1001);
      EXPECT_TRUE(kernel(theta.data(), next.data(), d.data(), a.data(), half.data(), 3, c.last, k));
      theta[static_cast<size_t>(c.bad)] = 1e300;  // the terms overflow single precision
      EXPECT_FALSE(kernel(theta.data(), next.data(), d.data(), a.data(), half.data(), 3, c.last, k))
          << c.last << " " << c.bad;
      // Without term arrays, as the time loop calls it.
      EXPECT_FALSE(kernel(theta.data(), next.data(), nullptr, nullptr, half.data(), 3, c.last, k))
          << c.last << " " << c.bad;
    }
  }
}

TEST(Run, KernelsGiveTheSameRunBitForBit) {
  const auto c = caseOf("0 300 100000 15 5 10 36 200 4 0.2 0 0.05");
  const auto d = deriveAll(c);
  ModelHarness scalar(c, d), simd(c, d);
  ASSERT_FALSE(scalar.run(tssim::model::updateNodesScalar).has_value());
  ASSERT_FALSE(simd.run().has_value());
  EXPECT_EQ(std::memcmp(scalar.final.get(), simd.final.get(), sizeof(TankState)), 0);
  EXPECT_EQ(std::memcmp(scalar.profiles.get(), simd.profiles.get(), sizeof(tssim::Profiles)), 0);
  EXPECT_EQ(scalar.log.profiles, simd.log.profiles);
}

TEST(Capture, SnapshotScheduleAndLimitProfile) {
  const auto c = caseOf("0 100 10000 15 5 10 36 200 4 0.2 0 0.36");
  const auto d = deriveAll(c);
  ModelHarness h(c, d);
  ASSERT_FALSE(h.run().has_value());
  // Five white snapshots and the blue limit profile in between.
  const auto colours = h.profileColours();
  EXPECT_EQ(std::count(colours.begin(), colours.end(), 7), 5);
  EXPECT_EQ(std::count(colours.begin(), colours.end(), 1), 1);

  // The same steps by hand: the snapshots are the steps 2000, 4000, ...
  Stepper st(c, d);
  double outflow = 0;
  int limitStep = 0;
  for (int n = 1; n <= 10000; ++n) {
    ASSERT_TRUE(st.step());
    outflow = st.s->theta[100] * static_cast<double>(st.s->timeStep) + outflow;
    if (n % 2000 == 0) {
      const auto& snapshot = h.profiles->snapshots[static_cast<size_t>(n / 2000 - 1)];
      for (int j = 0; j <= 100; ++j) {
        ASSERT_EQ(snapshot[static_cast<size_t>(j)],
                  static_cast<float>(st.s->theta[static_cast<size_t>(j + 1)]));
      }
      EXPECT_EQ(snapshot[100], static_cast<float>(st.s->theta[101]));  // the bottom ghost
    }
    if (limitStep == 0 && st.s->theta[100] > static_cast<double>(d.numbers.Tlimit)) {
      limitStep = n;
      EXPECT_EQ(h.limitStep, n);
      // Qs - Etas is the outflow up to and including this step.
      EXPECT_EQ(h.figures.Qs, static_cast<float>(static_cast<double>(h.figures.Etas) + outflow));
      EXPECT_EQ(h.figures.Etas, tssim::model::meanExcessTheta(*st.s, 100));
      EXPECT_EQ(h.profiles->limit[99], static_cast<float>(st.s->theta[100]));
    }
  }
  EXPECT_GT(limitStep, 0);
  EXPECT_EQ(h.figures.Eta1, tssim::model::meanExcessTheta(*h.final, 100));
}

TEST(Capture, ElevenStepsSnapshotEverySecondStepAndNoLimitAtZero) {
  // The zone holds N-1 nodes from step 1: node N stays 0 and a limit of 0 is
  // never exceeded.
  auto c = caseOf("1 4 11 15 5 10 36 200 1.25 0.1 1.0 0.36");
  auto d = deriveAll(c);
  d.numbers.L = 0.01f;
  d.numbers.Tlimit = 0.0f;
  ModelHarness h(c, d);
  ASSERT_FALSE(h.run().has_value());
  EXPECT_EQ(h.profileColours(), (std::vector<int>{7, 7, 7, 7, 7}));
  EXPECT_EQ(h.figures.Qs, 0.0f);
  EXPECT_EQ(h.figures.Etas, 0.0f);
  EXPECT_EQ(h.final->outflowSum, 0.0);
  for (float v : h.profiles->limit) ASSERT_EQ(v, 0.0f);

  // A limit just below 0 is exceeded in step 1? Not here: node N is exactly 0.
  d.numbers.Tlimit = -1e-30f;
  ModelHarness below(c, d);
  ASSERT_FALSE(below.run().has_value());
  EXPECT_EQ(below.profileColours().front(), 1);  // step 1: 0 > -1e-30
}

TEST(Capture, SnapshotAndLimitOnOneStepDrawWhiteThenBlue) {
  auto c = caseOf("1 4 10 15 5 10 36 200 1.25 0.1 1.0 0.36");
  auto d = deriveAll(c);
  d.numbers.Tlimit = -1.0f;  // exceeded in step 1
  c.stepCount = 5;           // interval 1: a snapshot in step 1 as well
  d.grid.snapshotInterval = 1;
  ModelHarness h(c, d);
  ASSERT_FALSE(h.run().has_value());
  const auto colours = h.profileColours();
  ASSERT_GE(colours.size(), 2u);
  EXPECT_EQ(colours[0], 7);
  EXPECT_EQ(colours[1], 1);
}

TEST(Capture, MoreThanFiveSnapshotsDueKeepsTheFirstFive) {
  auto c = caseOf("1 4 7 15 5 10 36 200 1.25 0.1 1.0 0.36");
  auto d = deriveAll(c);
  ASSERT_EQ(d.grid.snapshotInterval, 1);
  ModelHarness h(c, d);
  ASSERT_FALSE(h.run().has_value());
  const auto colours = h.profileColours();
  EXPECT_EQ(std::count(colours.begin(), colours.end(), 7), 5);
  Stepper st(c, d);
  for (int n = 1; n <= 5; ++n) ASSERT_TRUE(st.step());
  EXPECT_EQ(h.profiles->snapshots[4][0], static_cast<float>(st.s->theta[1]));  // step 5, not 7
}

TEST(Limits, CheckedBeforeTheFirstStep) {
  using F = tssim::Reason;
  const std::pair<const char*, std::optional<F>> cases[] = {
      {"0 100 10000 15 5 10 36 200 4 0.2 0 0.36", std::nullopt},
      {"0 2 10000 15 5 10 36 200 4 0.2 0 0.36", F::kTooFewNodes},
      {"0 -3 10000 15 5 10 36 200 4 0.2 0 0.36", F::kTooFewNodes},
      {"0 100 4 15 5 10 36 200 4 0.2 0 0.36", F::kTooFewSteps},
      {"0 100 10000 2 6.0271 10 36 200 4 0.2 0 0.36", F::kZeroArchimedes},
      {"0 5 10000 15 5 10 36 200 4 0.2 0 0.36", F::kZoneTooSmall},
      {"0 100 10000 15 5 10 36 200 -4 0.2 0 0.36", F::kZoneTooSmall},  // negative depth
  };
  for (const auto& [text, fault] : cases) {
    const auto c = caseOf(text);
    EXPECT_EQ(tssim::model::checkModelLimits(c, deriveAll(c)), fault) << text;
  }
}

TEST(Limits, ADivergingRunStopsBeforeAnyValueIsKept) {
  const auto c = caseOf("0 100 1000 15 5 10 36 200 4 0.2 0 0.36");
  ModelHarness h(c, deriveAll(c));
  EXPECT_EQ(h.run(), 1);
  for (const auto& snapshot : h.profiles->snapshots) {
    for (float v : snapshot) ASSERT_TRUE(std::isfinite(v));
  }
}

}  // namespace

namespace {

TEST(ZoneScheduleTable, GivesTheZoneOfEveryStepFromAtMostNEntries) {
  struct Row {
    int nodes;
    double depthAtStart;
    int32_t steps;
  };
  const Row rows[] = {{100, 0.0215, 10000}, {1000, 0.0215, 100000}, {4, 0.5, 11}, {30, 0.9, 1003},
                      {100, -0.01, 5000},   {100, 3.5, 100},        {7, 0.3, 5}};
  for (const Row& row : rows) {
    const float dt = tssim::model::timeStepFor(row.steps);
    tssim::model::ZoneSchedule schedule(row.nodes, row.depthAtStart, dt, row.steps);
    EXPECT_LE(schedule.changeCount(), static_cast<size_t>(row.nodes));
    for (int32_t n = 1; n <= row.steps; ++n) {
      const int expected = tssim::model::zoneNodeCount(
          row.nodes, tssim::model::correlationFraction(row.depthAtStart, dt, n));
      ASSERT_EQ(schedule.zoneAt(n), expected) << row.nodes << " nodes, step " << n;
    }
  }
}

}  // namespace

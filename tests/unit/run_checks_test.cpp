// The run checks: the stability verdict proven without eigenvalues must be
// the eigenvalues' own, and a row's flags follow from its record.

#include "tssim/run_checks.h"

#include <gtest/gtest.h>

#include <random>

#include "tssim/tssim.h"

namespace {

// A random operator: N from `sizes` by turn, L and dt drawn, the diffusion
// number from 0 (every `noneEvery`-th) to twice the limit, a zone of
// `fewest` nodes or more.
struct RandomOperator {
  tssim::Case c;
  tssim::DerivedNumbers d;
  int m = 0;
  double diffusionNumber = 0;  // as drawn
};
RandomOperator randomOperator(std::mt19937& random, int k, const std::vector<int>& sizes,
                              int noneEvery, int fewest) {
  const auto pick = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  RandomOperator o;
  o.c.nodeCount = static_cast<int16_t>(sizes[static_cast<size_t>(k) % sizes.size()]);
  o.d.L = static_cast<float>(pick(2, 60));
  const double dt = pick(1e-4, 0.05);
  o.c.stepCount = static_cast<int32_t>(std::ceil(1 / dt));
  const double dn = k % noneEvery == 0 ? 0.0 : pick(0, 2 * tssim::kDiffusionLimit);
  const double dz = static_cast<double>(o.d.L) / o.c.nodeCount;
  o.d.K = static_cast<float>(dn * dz * dz * o.c.stepCount);
  o.diffusionNumber = dn;
  o.m = fewest + static_cast<int>(random() % static_cast<unsigned>(o.c.nodeCount - 2));
  return o;
}

// Many operators, from calm to well past the diffusion limit, with and
// without diffusion, small zones and large: wherever the bound proves a
// case stable, the eigenvalues agree, and it proves most calm cases.
TEST(StabilityVerdict, TheBoundsProofIsTheEigenvaluesVerdict) {
  std::mt19937 random(20261220);
  int proven = 0, calm = 0;
  for (int k = 0; k < 160; ++k) {
    const auto [c, d, m, dn] = randomOperator(random, k, {5, 12, 30, 60}, 5, 2);
    const tssim::Stability s = tssim::analyseStability(c, d, m);
    EXPECT_EQ(tssim::stabilityVerdictOf(c, d, m), s.verdict)
        << "N " << c.nodeCount << " S " << c.stepCount << " m " << m << " K " << d.K << " L "
        << d.L;
    if (tssim::provablyStable(c, d, m)) {
      ++proven;
      EXPECT_EQ(s.verdict, tssim::Verdict::kStable);
    }
    calm += s.verdict == tssim::Verdict::kStable && dn > 0 && dn < 0.15 ? 1 : 0;
  }
  EXPECT_GT(proven, calm / 2) << "the bound proves too few calm cases to be worth it";
}

TEST(StabilityVerdict, TheExampleIsProvenStable) {
  const tssim::CaseReading r = tssim::readCase("0 100 10000 15 5 10 36 200 4 0.2 0 0.36");
  const tssim::Derivation d = tssim::derive(r.values);
  for (int m : {2, 3, 10, 50}) EXPECT_TRUE(tssim::provablyStable(r.values, d.numbers, m)) << m;
}

TEST(RowChecks, FlagsFollowTheRecord) {
  const tssim::Case c = tssim::readCase("0 100 10000 15 5 10 36 200 4 0.2 0 0.36").values;
  const tssim::DerivedNumbers d = tssim::derive(c).numbers;
  const auto record = [](const char* stability, int32_t limitStep, double outflow, double lo,
                         double hi, bool moved) {
    tssim::RunRecord r;
    r.stability = stability;
    r.limitStep = limitStep;
    r.outflowSum = outflow;
    r.minTheta = lo;
    r.maxTheta = hi;
    r.outletMoved = moved;
    return r;
  };
  struct Row {
    tssim::RunRecord record;
    std::optional<tssim::Figures> figures;
    bool notes;
    std::vector<std::string_view> flags;
  };
  const tssim::Figures held{0.8f, 0.7f, 0.9f};
  const std::vector<Row> rows = {
      {record("stable", 8000, 0.1, 0, 1, true), held, false, {}},
      {record("stable", 8000, 0.1, -0.0099, 1.0099, true), held, false, {}},
      {record("stable", 8000, 0.1, -0.0101, 1, true), held, false, {"overshoot"}},
      {record("marginal", 8000, 0.3, 0, 1.02, true),
       held,
       false,
       {"marginal", "overshoot", "heat_balance"}},
      {record("unstable", 8000, 0.1, 0, 1, true), held, true, {"unstable", "reading"}},
      {record("stable", 0, 0.1, 0, 1, false), held, false, {"outlet_stuck", "no_limit"}},
      // An outlet that never moved in a tank that took in little heat is
      // not stuck, but its Qs and Etas do not exist; a run without figures
      // has no heat balance.
      {record("stable", 0, 0.6, 0, 1, false), tssim::Figures{0, 0, 0.4f}, false, {"no_limit"}},
      {record("unstable", 0, INFINITY, -INFINITY, INFINITY, true),
       std::nullopt,
       false,
       {"unstable", "overshoot"}},
  };
  for (const Row& r : rows) {
    const tssim::RowChecks k = tssim::rowChecks(c, d, r.figures, r.record, r.notes);
    std::vector<std::string_view> keys;
    for (tssim::RowFlag f : k.flags) keys.push_back(tssim::flagKey(f));
    EXPECT_EQ(keys, r.flags) << r.record.stability << " " << r.record.minTheta;
    EXPECT_EQ(k.limitReached, r.record.limitStep > 0);
    if (k.limitTime) {
      EXPECT_DOUBLE_EQ(*k.limitTime, 0.8);
    }
  }
}

}  // namespace

namespace {

// The verdict of each model against what its run does, over a table of
// cases from calm to wild (no diffusion, a high Courant number, beyond the
// diffusion limit, a large zone, both inlet shapes): every "stable" case
// stays bounded, and every case whose run grows is called unstable (or
// marginal, for the seed's).
TEST(StabilityVerdict, SaysWhatTheRunDoes) {
  const char* cases[] = {
      "0 100 10000 15 5 10 36 200 4 0.2 0 0.36",    // the example
      "0 100 200 15 5 10 36 200 4 0.2 0 0",         // no diffusion
      "0 100 2000 15 5 10 36 200 4 0.2 0 0",        // no diffusion, more steps
      "0 100 20000 15 5 10 36 200 4 0.2 0 0",       // no diffusion, many steps
      "0 100 100 15 5 10 36 200 4 0.2 0 0.01",      // Courant number 1
      "0 100 6000 15 5 10 36 200 4 0.2 0 0.36",     // beyond the diffusion limit
      "0 100 6800 15 5 10 36 200 4 0.2 0 0.36",     // just within it
      "1 100 10000 15 5 10 36 200 4 0.6 0.5 0.36",  // a weir, a large zone
      "1 30 1003 15 5 10 36 200 4 0.1 1.0 0.36",    // a weir, coarse
      "0 50 1000 15 5 10 36 200 4 0.2 0 0.001",     // little diffusion
      "0 200 2000 15 5 10 72 200 4 0.3 0 0.05",
      // Beyond the dense eigenvalues: the power iteration's verdicts.
      "0 600 3000 15 5 10 36 200 4 0.2 0 0",
      "0 600 6000 15 5 10 36 200 4 0.2 0 0.001",
      "0 1000 3000 15 5 10 36 200 4 0.2 0 0.0001",
  };
  for (const char* text : cases) {
    const tssim::Case c = tssim::readCase(text).values;
    const tssim::Derivation d = tssim::derive(c);
    ASSERT_FALSE(d.refusal) << text;
    for (const tssim::Model model : {tssim::Model::kSeed, tssim::Model::kConserving}) {
      tssim::RunWatch watch(c.stepCount);
      tssim::RunOptions options;
      options.observer = &watch;
      options.model = model;
      const tssim::RunResult r = tssim::run(c, d, options);
      if (r.refusal && r.refusal->reason() == tssim::Reason::kZoneTooSmall) continue;
      const std::string_view verdict =
          tssim::verdictKey(tssim::stabilityVerdictOf(c, d.numbers, watch.zoneCellsAtStepOne(), model));
      const tssim::Bounds b = watch.bounds();
      const bool grew = !r.completed() || !(b.overshoot < 0.5);
      const std::string what = std::string(text) + " " + std::string(tssim::modelKey(model)) + " " +
                               std::string(verdict);
      if (verdict == "stable") {
        EXPECT_FALSE(grew) << what << " overshoot " << b.overshoot;
      }
      if (grew) {
        EXPECT_NE(verdict, "stable") << what;
      }
    }
  }
}

// The no-diffusion case that the diffusion number alone called stable:
// its conserving update grows by some 13 % a step, and the step count the
// analysis advises makes it stable (a run there stays bounded).
TEST(StabilityVerdict, TheAdviceOfStepsIsRight) {
  const tssim::Case c = tssim::readCase("0 100 200 15 5 10 36 200 4 0.2 0 0").values;
  const tssim::Derivation d = tssim::derive(c);
  const int m = tssim::zoneCellsAtStepOne(c, d.numbers);
  const tssim::Stability s = tssim::analyseConservingStability(c, d.numbers, m);
  EXPECT_EQ(s.verdict, tssim::Verdict::kUnstable);
  EXPECT_GT(s.growthPerStep, 1.1);
  const std::optional<int64_t> steps =
      tssim::stableStepsFor(c, d.numbers, tssim::Model::kConserving);
  ASSERT_TRUE(steps.has_value());
  tssim::Case advised = c;
  advised.stepCount = static_cast<int32_t>(*steps);
  tssim::RunWatch watch(advised.stepCount);
  tssim::RunOptions options;
  options.observer = &watch;
  options.model = tssim::Model::kConserving;
  const tssim::RunResult r = tssim::run(advised, options);
  ASSERT_TRUE(r.completed()) << *steps;
  EXPECT_LT(watch.bounds().overshoot, 0.05) << *steps;
  // 1 % fewer steps are not stable: the advice is near the least.
  advised.stepCount = static_cast<int32_t>(*steps * 98 / 100);
  EXPECT_NE(tssim::stabilityVerdictOf(advised, d.numbers, tssim::zoneCellsAtStepOne(advised, d.numbers),
                                      tssim::Model::kConserving),
            tssim::Verdict::kStable);
}

// The conserving model goes on past the turnover to the limit, at most
// `turnovers` turnovers: Qs is then the time the limit was passed (what came
// in; conservation), and Eta1 and the heat balance stay the turnover's.
TEST(ConservingRun, GoesOnToTheLimitWithinItsTurnovers) {
  const tssim::Case c = tssim::readCase("0 100 10000 15 5 6 36 200 4 0.2 0 0.36").values;
  tssim::RunOptions options;
  options.model = tssim::Model::kConserving;
  const tssim::RunResult three = tssim::run(c, options);
  ASSERT_TRUE(three.completed());
  EXPECT_GT(three.limitStep, c.stepCount);
  const double limitTime = static_cast<double>(three.limitStep) / c.stepCount;
  EXPECT_NEAR(three.figures.Qs, limitTime, 2e-4);
  EXPECT_GT(three.figures.Etas, 0.5f);
  options.turnovers = 1;
  const tssim::RunResult one = tssim::run(c, options);
  EXPECT_EQ(one.limitStep, 0);
  EXPECT_EQ(one.figures.Qs, 0.0f);
  EXPECT_EQ(one.stepsRun, c.stepCount);
  // The turnover is the same in both.
  EXPECT_EQ(one.figures.Eta1, three.figures.Eta1);
  EXPECT_EQ(one.turnover.held, three.turnover.held);
  EXPECT_EQ(one.turnover.outflow, three.turnover.outflow);
  EXPECT_NEAR(tssim::heatResidualOf(tssim::Model::kConserving, c, one.figures.Eta1,
                                    one.turnover.held, one.turnover.outflow),
              0.0, 1e-12);
}

}  // namespace

namespace {

// The conserving model's quick verdict (its interior's Fourier modes, the
// whole step's matrix only where they cannot tell) is the matrix's own,
// over many operators from calm to past the limit, small zones and large.
TEST(StabilityVerdict, TheInteriorsVerdictIsTheStepsVerdict) {
  std::mt19937 random(20270102);
  int quick = 0;
  for (int k = 0; k < 150; ++k) {
    const auto [c, d, m, dn] = randomOperator(random, k, {5, 12, 30, 60, 100}, 6, 1);
    const std::string_view exact = tssim::verdictKey(tssim::analyseConservingStability(c, d, m).verdict);
    const std::string_view fast =
        tssim::verdictKey(tssim::stabilityVerdictOf(c, d, m, tssim::Model::kConserving));
    // Stable must be stable. The other way it may be stricter: an interior
    // mode that grows while the flow carries it out of a finite column
    // grows in the run for a while even where the matrix's spectral radius
    // (the long run's) is below 1; the quick verdict calls that unstable.
    if (fast == "stable") {
      EXPECT_EQ(exact, "stable") << "N " << c.nodeCount << " S " << c.stepCount << " m " << m
                                 << " K " << d.K << " L " << d.L;
    }
    if (exact != "stable") {
      EXPECT_NE(fast, "stable") << "N " << c.nodeCount << " S " << c.stepCount << " m " << m;
    }
    quick += c.nodeCount - m >= 16 ? 1 : 0;
  }
  EXPECT_GT(quick, 30);
}

}  // namespace

namespace {

// A verdict's word is what files and reports write, and reads back as it.
TEST(Verdict, ItsWordReadsBackAsIt) {
  for (const auto& [verdict, word] : {std::pair{tssim::Verdict::kStable, "stable"},
                                      {tssim::Verdict::kMarginal, "marginal"},
                                      {tssim::Verdict::kUnstable, "unstable"}}) {
    EXPECT_EQ(tssim::verdictKey(verdict), word);
    EXPECT_EQ(tssim::verdictFromKey(word), verdict);
  }
  EXPECT_EQ(tssim::verdictFromKey("Stable"), std::nullopt);
  EXPECT_EQ(tssim::stabilityVerdict(0.0), tssim::Verdict::kStable);
  EXPECT_EQ(tssim::stabilityVerdict(0.2), tssim::Verdict::kMarginal);  // 10^0.2 = 1.58
  EXPECT_EQ(tssim::stabilityVerdict(0.31), tssim::Verdict::kUnstable);  // beyond a doubling
}

}  // namespace

// The run checks: the stability verdict proven without eigenvalues must be
// the eigenvalues' own, and a row's flags follow from its record.

#include "tssim/run_checks.h"

#include <gtest/gtest.h>

#include <random>

#include "tssim/tssim.h"

namespace {

// Many operators, from calm to well past the diffusion limit, with and
// without diffusion, small zones and large: wherever the bound proves a
// case stable, the eigenvalues agree, and it proves most calm cases.
TEST(StabilityVerdict, TheBoundsProofIsTheEigenvaluesVerdict) {
  std::mt19937 random(20261220);
  const auto pick = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  int proven = 0, calm = 0;
  for (int k = 0; k < 160; ++k) {
    tssim::Case c;
    c.nodeCount = static_cast<int16_t>(std::vector<int>{5, 12, 30, 60}[k % 4]);
    tssim::DerivedNumbers d;
    d.L = static_cast<float>(pick(2, 60));
    const double dt = pick(1e-4, 0.05);
    c.stepCount = static_cast<int32_t>(std::ceil(1 / dt));
    // The diffusion number K dt / dz^2 from 0 (none) to twice the limit.
    const double dn = k % 5 == 0 ? 0.0 : pick(0, 2 * tssim::kDiffusionLimit);
    const double dz = static_cast<double>(d.L) / c.nodeCount;
    d.K = static_cast<float>(dn * dz * dz * c.stepCount);
    const int m = 2 + static_cast<int>(random() % static_cast<unsigned>(c.nodeCount - 2));
    const tssim::Stability s = tssim::analyseStability(c, d, m);
    EXPECT_EQ(tssim::stabilityVerdictOf(c, d, m), s.verdict)
        << "N " << c.nodeCount << " S " << c.stepCount << " m " << m << " K " << d.K << " L "
        << d.L;
    if (tssim::provablyStable(c, d, m)) {
      ++proven;
      EXPECT_EQ(s.verdict, "stable");
    }
    calm += s.verdict == "stable" && dn > 0 && dn < 0.15 ? 1 : 0;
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
    EXPECT_EQ(k.flags, r.flags) << r.record.stability << " " << r.record.minTheta;
    EXPECT_EQ(k.limitReached, r.record.limitStep > 0);
    if (k.limitTime) {
      EXPECT_DOUBLE_EQ(*k.limitTime, 0.8);
    }
  }
}

}  // namespace

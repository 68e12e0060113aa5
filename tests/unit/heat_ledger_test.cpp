// The seed's heat ledger: its terms add up to the residual of the seed's own
// run, and name where the residual comes from.

#include <gtest/gtest.h>

#include <cmath>

#include "tssim/tssim.h"

namespace {

TEST(HeatLedger, TermsAddUpToTheSeedsResidual) {
  const char* cases[] = {
      "0 100 10000 15 5 10 36 200 4 0.2 0 0.36",       // the example
      "0 100 1000 15 5 10 36 200 4 0.2 0 0",           // no diffusion
      "1 30 1003 15 5 10 36 200 4 0.1 1.0 0.36",       // a weir
      "0 400 200000 15 5 10 36 200 4 0.2 0 0.36",      // a fine grid
      "1 20 4000 15 14.9 14.95 36 200 1.5 0.5 1 0.1",  // a zone at N - 1 throughout
  };
  for (const char* text : cases) {
    const tssim::Case c = tssim::readCase(text).values;
    const tssim::RunResult run = tssim::run(c);
    ASSERT_TRUE(run.completed()) << text;
    const auto ledger = tssim::seedHeatLedger(c, tssim::derive(c));
    ASSERT_TRUE(ledger.has_value()) << text;
    const double residual = static_cast<double>(run.figures.Eta1) + run.outflowSum - 1.0;
    EXPECT_NEAR(ledger->sum(), residual, 1e-9) << text;
  }
}

TEST(HeatLedger, NamesWhereTheResidualComesFrom) {
  // The example: almost all of +15 % is the zone diffusing into the column.
  const tssim::Case example = tssim::readCase("0 100 10000 15 5 10 36 200 4 0.2 0 0.36").values;
  const auto e = tssim::seedHeatLedger(example, tssim::derive(example));
  ASSERT_TRUE(e.has_value());
  const tssim::RunResult run = tssim::run(example);
  const double residual = static_cast<double>(run.figures.Eta1) + run.outflowSum - 1.0;
  EXPECT_GT(e->topDiffusion, 0.95 * residual);
  EXPECT_LT(std::fabs(e->outflow), 1e-3);
  // Without diffusion the outlet node never moves: the outflow counted as
  // theta(N) dt stays 0 while the bottom face lets heat out.
  const tssim::Case still = tssim::readCase("0 100 1000 15 5 10 36 200 4 0.2 0 0").values;
  const auto s = tssim::seedHeatLedger(still, tssim::derive(still));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->topDiffusion, 0.0);
  EXPECT_NEAR(s->outflow, -0.124, 0.001);
  // A case that cannot run has no ledger.
  const tssim::Case refused = tssim::readCase("0 2 1000 15 5 10 36 200 4 0.2 0 0").values;
  EXPECT_FALSE(tssim::seedHeatLedger(refused, tssim::derive(refused)).has_value());
}

}  // namespace

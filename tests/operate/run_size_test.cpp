// The size of a run told before it runs: its steps, samples and outputs.

#include <gtest/gtest.h>

#include "operate_app/operation_file.h"

namespace {

TEST(RunSize, RunsPastTheLimitsOrTheDiskAreRefusedWithTheFigure) {
  tssim::Operation op;
  op.tank.nodes = 100;
  op.stepSeconds = 60;
  op.outputSeconds = 600;
  // A year of minutes: 525 600 steps, 52 561 samples of some 2.8 kB.
  const double year = 8760;
  EXPECT_FALSE(operate_app::runSizeRefusal(op, year, 525601, std::nullopt));
  const double bytes = operate_app::outputBytes(op, year);
  EXPECT_EQ(bytes, 52561.0 * 25 * (12 + 101));
  EXPECT_FALSE(operate_app::runSizeRefusal(op, year, 525601, bytes));
  EXPECT_EQ(operate_app::runSizeRefusal(op, year, 525601, bytes - 1).value_or(""),
            "the outputs could take 0.148 GB (5.26e+04 samples of 100 cells), and the disk has "
            "0.148 GB free: a longer output_interval or another disk");
  // Past 10⁹ steps, or samples.
  EXPECT_FALSE(operate_app::runSizeRefusal(op, 16e6 / 60, 2, std::nullopt));
  EXPECT_TRUE(operate_app::runSizeRefusal(op, 17e6, 2, std::nullopt));
  op.outputSeconds = 1e-3;
  EXPECT_TRUE(operate_app::runSizeRefusal(op, 300, 2, std::nullopt));
}

}  // namespace

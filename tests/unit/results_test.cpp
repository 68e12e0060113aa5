#include <gtest/gtest.h>

#include <memory>

#include "results/result_files.h"

namespace {

TEST(ResultText, TsOutIsOneLineOfSevenValues) {
  tscase::DerivedParameters d;
  d.archimedesNumber = 0.016773773f;
  d.diffusionNumber = 50;
  d.depthRatio = 20;
  d.limitTheta = 0.5f;
  model::PerformanceResults p{0.0f, 0.0f, -0.000123f};
  EXPECT_EQ(results::tsOutText(d, p),
            " 0.016774 50.000000 20.000000 0.500000 0.000000 0.000000 -0.000123\r\n");
}

TEST(ResultText, OndoOutHasNPlusOneLinesOfSixColumns) {
  auto store = std::make_unique<model::ProfileStore>();
  store->snapshots[0][0] = 1.0f;
  store->snapshots[4][1] = 123456.7f;
  store->limitProfile[1] = -0.5f;
  store->snapshots[2][2] = 9.0f;  // position 2 lies beyond N = 1
  EXPECT_EQ(results::ondoOutText(1, *store),
            "1.000000 0.000000 0.000000 0.000000 0.000000 0.000000\r\n"
            "0.000000 0.000000 0.000000 0.000000 123456.703125 -0.500000\r\n");
}

TEST(ResultText, HugeValuesAreWrittenWhole) {
  auto store = std::make_unique<model::ProfileStore>();
  store->snapshots[0][0] = 3.4e38f;
  const std::string text = results::ondoOutText(0, *store);
  EXPECT_EQ(text.substr(0, 40), "339999995214436424907732413799364296704.");
}

}  // namespace

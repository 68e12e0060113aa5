#include <gtest/gtest.h>

#include <memory>

#include "tssim/result_files.h"

namespace {

TEST(ResultText, TsOutIsOneLineOfSevenValues) {
  const tssim::DerivedNumbers d{0.016773773f, 50, 20, 0.5f};
  const tssim::Figures p{0.0f, 0.0f, -0.000123f};
  EXPECT_EQ(tssim::tsOutText(d, p),
            " 0.016774 50.000000 20.000000 0.500000 0.000000 0.000000 -0.000123\r\n");
}

TEST(ResultText, OndoOutHasNPlusOneLinesOfSixColumns) {
  auto store = std::make_unique<tssim::Profiles>();
  store->snapshots[0][0] = 1.0f;
  store->snapshots[4][1] = 123456.7f;
  store->limit[1] = -0.5f;
  store->snapshots[2][2] = 9.0f;  // position 2 lies beyond N = 1
  EXPECT_EQ(tssim::ondoOutText(1, *store),
            "1.000000 0.000000 0.000000 0.000000 0.000000 0.000000\r\n"
            "0.000000 0.000000 0.000000 0.000000 123456.703125 -0.500000\r\n");
}

TEST(ResultText, HugeValuesAreWrittenWhole) {
  auto store = std::make_unique<tssim::Profiles>();
  store->snapshots[0][0] = 3.4e38f;
  const std::string text = tssim::ondoOutText(0, *store);
  EXPECT_EQ(text.substr(0, 40), "339999995214436424907732413799364296704.");
}

}  // namespace

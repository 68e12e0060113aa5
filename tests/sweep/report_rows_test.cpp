// The report's rows: a study larger than a report holds is sampled (every
// k-th row, and the best designs kept after), with the counts of every row.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sweep/outputs/report.h"
#include "study/rows/results_rows.h"

namespace {

TEST(ReportRows, ALargeStudyIsSampledAndKeepsItsBestAndItsCounts) {
  const std::vector<sweep::Axis> axes{{"flow_rate", 6, {"18", "36"}}};
  std::vector<sweep::StoredCase> cases(10);
  std::vector<sweep::ResultsRow> rows(10);
  for (int k = 0; k < 10; ++k) {
    cases[k].entry.number = k + 1;
    cases[k].entry.levels = {k % 2};
    cases[k].row.status = k == 3 ? 1 : 0;
    cases[k].row.reason = k == 3 ? "zone_too_small" : "";
    rows[k].stored = &cases[k];
    rows[k].fields.assign(sweep::resultsColumns().size(), "");
    rows[k].fields[0] = std::to_string(k + 1);
  }
  sweep::ReportRows report(axes, 10, 3);  // room for 3: every 4th row
  for (const auto& r : rows) report.add(r);
  EXPECT_EQ(report.stride, 4);
  EXPECT_EQ(report.keptCases, (std::vector<int64_t>{1, 5, 9}));
  report.keep(rows[1]);  // a best design the sample left out
  EXPECT_TRUE(report.kept(2));
  EXPECT_TRUE(report.kept(5));
  EXPECT_FALSE(report.kept(3));
  EXPECT_EQ(report.levelsText, "[0],[0],[0],[1]");
  EXPECT_EQ(report.refused.at("zone_too_small"), 1);  // every row counted
  EXPECT_EQ(report.seen, 10);

  sweep::ReportRows whole(axes, 10);
  for (const auto& r : rows) whole.add(r);
  EXPECT_EQ(whole.stride, 1);
  EXPECT_EQ(whole.keptCases.size(), 10u);
}

// A NaN a row holds (one run with --allow-unstable) is "nan" whatever its
// sign bit, as every system prints it.
TEST(ResultsRows, ANaNIsNanWithoutASign) {
  sweep::StoredCase c;
  c.entry.number = 1;
  c.entry.tsDat = "0 100 10000 15 5 10 36 200 4 0.2 0 0.36";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  c.row.derived = tssim::DerivedNumbers{-nan, nan, 20, 0.5f};
  c.row.figures = tssim::Figures{nan, nan, -nan};
  const sweep::ResultsRow row = sweep::rowOf(c, false);
  const auto& columns = sweep::resultsColumns();
  const auto at = [&](const char* name) {
    return row.fields[static_cast<size_t>(std::find(columns.begin(), columns.end(), name) -
                                          columns.begin())];
  };
  EXPECT_EQ(at("Ar"), "nan");
  EXPECT_EQ(at("K"), "nan");
  EXPECT_EQ(at("Eta1"), "nan");
  EXPECT_EQ(at("L"), "20.000000");
}

}  // namespace


// The cases' pictures in sweep.db: in a table of their own, apart from the
// rows; a database of the version that kept them in the rows read as it
// is, resumed, and moved over when its cases are run again; a report that
// holds the first of many pictured cases and every ranked one.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "support/scratch.h"
#include "sweep/sweep_support.h"

namespace {

using namespace tssim_test::sweep_support;
namespace fs = std::filesystem;

// The study of the fixture's six cases, run by the seed's model, whose
// figures never change, so that only the layout differs.
const std::string kStudy =
    "model = \"seed\"\n" +
    studyText("inlet_size = [0.15, 0.25]\nflow_rate = [20.0, 40.0, 60.0]\n", "2000", "40");

// The first column of the first row `query` gives, as text ("" for none).
std::string value(const std::string& db, const std::string& query) {
  sqlite3* handle = nullptr;
  EXPECT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(handle, query.c_str(), -1, &q, nullptr), SQLITE_OK)
      << sqlite3_errmsg(handle) << ": " << query;
  std::string out;
  if (q != nullptr && sqlite3_step(q) == SQLITE_ROW && sqlite3_column_text(q, 0) != nullptr) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
  }
  sqlite3_finalize(q);
  sqlite3_close(handle);
  return out;
}

bool picturesInRows(const std::string& db) {
  return value(db, "SELECT COUNT(*) FROM pragma_table_info('results') WHERE name = 'pictures'") ==
         "1";
}

TEST(StudyPictures, AnEarlierVersionsDatabaseResumesExportsAndMovesOverOnRestart) {
  ScratchDir dir;
  dir.write("s.toml", kStudy);
  const auto run = [&](const std::string& out, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"run", dir.file("s.toml"), "-o", dir.file(out), "--no-charts"};
    args.insert(args.end(), more.begin(), more.end());
    return sweep(args);
  };
  ASSERT_EQ(run("now").status, 0);
  const std::string db = dir.file("now/sweep.db");
  EXPECT_FALSE(picturesInRows(db));
  EXPECT_EQ(value(db, "SELECT COUNT(*) FROM pictures"), "6");
  const std::string csv = dir.read("now/results.csv");
  const std::string report = reportData(dir.read("now/report.html"));
  ASSERT_NE(report.find("\"pictures\":[[1,"), std::string::npos);

  // As the earlier version left it: every picture in its row.
  fs::create_directories(dir.file("old"));
  fs::copy_file(std::string(TSSIM_SWEEP_FIXTURES) + "/pictures_in_rows.db",
                dir.file("old/sweep.db"));
  const std::string old = dir.file("old/sweep.db");
  ASSERT_TRUE(picturesInRows(old));
  const auto same = [&](const std::string& when) {
    EXPECT_EQ(dir.read("old/results.csv"), csv) << when;
    EXPECT_EQ(reportData(dir.read("old/report.html")), report) << when;
  };
  const ProgramRun exported = sweep({"export", dir.file("old"), "--no-charts"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  same("exported");

  // Resumed, it keeps its layout: the cases run now keep their pictures in
  // their rows too.
  sql(old, "DELETE FROM results WHERE number IN (2, 5)");
  const ProgramRun resumed = run("old");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("2 cases run now (4 before)"), std::string::npos) << resumed.err;
  same("resumed");
  EXPECT_TRUE(picturesInRows(old));
  EXPECT_EQ(value(old, "SELECT COUNT(*) FROM results WHERE pictures IS NOT NULL"), "6");
  EXPECT_EQ(value(old, "SELECT COUNT(*) FROM pictures"), "0");

  // Run again from the start, its pictures move to their table.
  ASSERT_EQ(run("old", {"--restart"}).status, 0);
  same("restarted");
  EXPECT_FALSE(picturesInRows(old));
  EXPECT_EQ(value(old, "SELECT COUNT(*) FROM pictures"), "6");
}

// The pictures' index of a report: [case, steps, stride, positions, points].
std::vector<int64_t> picturedCases(const nlohmann::json& data) {
  std::vector<int64_t> out;
  for (const auto& e : data["pictures"]) out.push_back(e[0].get<int64_t>());
  return out;
}

TEST(StudyPictures, AReportOfManyCasesHoldsTheFirstAndEveryRankedOne) {
  // 1100 cases, the best (the widest inlet, the most flow) among the last.
  ScratchDir dir;
  dir.write("s.toml", studyText("inlet_size = { from = 0.15, to = 0.3, count = 11 }\n"
                                "flow_rate = { from = 20.0, to = 40.0, count = 100 }\n",
                                "2000", "40"));
  ASSERT_EQ(
      sweep({"run", dir.file("s.toml"), "-o", dir.file("s"), "--no-charts", "--no-xlsx"}).status,
      0);
  const std::string page = reportData(dir.read("s/report.html"));
  const nlohmann::json data = nlohmann::json::parse(page);
  const std::vector<int64_t> pictured = picturedCases(data);
  std::set<int64_t> ranked;
  for (const auto& c : data["best"]["cases"]) ranked.insert(c.get<int64_t>());
  ASSERT_FALSE(ranked.empty());
  ASSERT_GT(*ranked.rbegin(), 1000);
  // A thousand cases in order: every ranked one, and the first of the
  // others up to the room they leave.
  ASSERT_EQ(pictured.size(), 1000u);
  EXPECT_TRUE(std::is_sorted(pictured.begin(), pictured.end()));
  std::vector<int64_t> others;
  for (int64_t n : pictured) {
    if (ranked.count(n) == 0) others.push_back(n);
  }
  EXPECT_EQ(pictured.size() - others.size(), ranked.size());
  for (size_t i = 0; i < others.size(); ++i) EXPECT_EQ(others[i], static_cast<int64_t>(i) + 1);
  EXPECT_NE(data["picturesNote"].get<std::string>().find(
                "100 cases' profiles are left out to keep the page small"),
            std::string::npos)
      << data["picturesNote"];

  // The same page from the layout of the version that kept the pictures in
  // the rows.
  sql(dir.file("s/sweep.db"),
      "ALTER TABLE results ADD COLUMN pictures BLOB;"
      " UPDATE results SET pictures = (SELECT p.pictures FROM pictures p"
      " WHERE p.number = results.number);"
      " DROP TABLE pictures");
  const ProgramRun exported = sweep({"export", dir.file("s"), "--no-charts", "--no-xlsx"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(reportData(dir.read("s/report.html")), page);
}

}  // namespace

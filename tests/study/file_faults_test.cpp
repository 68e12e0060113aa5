// Every file operation of a small study's run and export failed in turn,
// one at a time (the port's and SQLite's, through the one seam of
// port/file_faults.h): after each, the earlier results.csv, report.html and
// sweep.db are whole, and the same run again finishes with what an
// unfailed run gives. The same for an operation's outputs.

#include "port/file_faults.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include "operate_app/operation_file.h"
#include "operate_app/outputs.h"
#include "support/scratch.h"
#include "sweep/commands/sweep_commands.h"
#include "sweep/outputs/charts.h"

namespace {

namespace fs = std::filesystem;
using tssim::port::FileOperation;

// Fails the `n`th file operation (from 1) with EIO; 0 fails none, and
// counts them.
class FailNth : public tssim::port::FileFaults {
 public:
  explicit FailNth(int64_t n) : n_(n) {}
  int before(FileOperation op, std::string_view) override {
    ++of_[static_cast<size_t>(op)];
    return ++calls_ == n_ ? EIO : 0;
  }
  int64_t calls() const { return calls_.load(); }
  int64_t calls(FileOperation op) const { return of_[static_cast<size_t>(op)].load(); }

 private:
  const int64_t n_;
  std::atomic<int64_t> calls_{0};
  std::array<std::atomic<int64_t>, 5> of_{};
};

// Fails the `n`th open or rename (from 1) of a path holding `part` with
// EIO; 0 fails none, and counts them.
class FailNthUnder : public tssim::port::FileFaults {
 public:
  FailNthUnder(int64_t n, std::string part) : n_(n), part_(std::move(part)) {}
  int before(FileOperation, std::string_view path) override {
    if (path.find(part_) == std::string_view::npos) return 0;
    return ++calls_ == n_ ? EIO : 0;
  }
  int64_t calls() const { return calls_.load(); }

 private:
  const int64_t n_;
  const std::string part_;
  std::atomic<int64_t> calls_{0};
};

// Four cases of sixty nodes (two inlets, two flows); the changed study keeps
// two of them and adds two.
std::string studyText(const char* flows) {
  return std::string(R"(title = "four cases of sixty nodes"
[base]
inlet_shape = 0
nodes = 60
steps = { stability = 0.125 }
initial_temp = 12.0
inlet_temp = 6.0
supply_limit_temp = 9.0
flow_rate = 20.0
tank_volume = 100.0
water_depth = 3.0
inlet_size = 0.5
weir_width = 0.0
diffusivity = 0.2
[vary]
inlet_size = [0.5, 0.8]
flow_rate = )") +
         flows + "\n";
}

std::string bytesOf(const fs::path& p) {
  tssim_test::ScratchDir none;
  std::FILE* f = std::fopen(p.string().c_str(), "rb");
  if (f == nullptr) return "(none)";
  std::string out;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
  std::fclose(f);
  return out;
}

std::string integrityOf(const fs::path& db) {
  sqlite3* h = nullptr;
  std::string out = "cannot open";
  if (sqlite3_open_v2(db.string().c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(h);
  return out;
}

void copyStudy(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

struct Study {
  tssim_test::ScratchDir scratch;
  fs::path before, work;
  sweep::RunCommandOptions run;
  std::string csvBefore, reportBefore, csvAfter, reportAfter;

  Study() {
    scratch.write("a.toml", studyText("[20.0, 30.0]"));
    scratch.write("b.toml", studyText("[20.0, 45.0]"));
    before = fs::path(scratch.path()) / "before";
    work = fs::path(scratch.path()) / "work";
    run.dir = before.string();
    run.study = scratch.file("a.toml");
    run.outputs.charts = false;
    const std::atomic<bool> stop{false};
    EXPECT_EQ(sweep::runCommand(run, stop), 0);
    csvBefore = bytesOf(before / "results.csv");
    reportBefore = bytesOf(before / "report.html");
    run.study = scratch.file("b.toml");
    run.dir = work.string();
  }

  // The changed study run in a copy of the first's directory, with `faults`.
  int runChanged(tssim::port::FileFaults& faults) {
    copyStudy(before, work);
    const tssim::port::ScopedFileFaults scoped(faults);
    const std::atomic<bool> stop{false};
    return sweep::runCommand(run, stop);
  }
};

// After a failure: the earlier outputs or the new ones, each whole; the
// database sound; the same run again gives what an unfailed run gives.
void expectWholeAfter(Study& s, int64_t n, const std::string& csvNow, const std::string& reportNow,
                      bool runAgain) {
  const std::string csv = bytesOf(s.work / "results.csv");
  EXPECT_TRUE(csv == s.csvBefore || csv == csvNow) << "results.csv, failing call " << n;
  const std::string report = bytesOf(s.work / "report.html");
  EXPECT_TRUE(report == s.reportBefore || report == reportNow) << "report.html, failing call " << n;
  EXPECT_EQ(integrityOf(s.work / "sweep.db"), "ok") << "failing call " << n;
  if (runAgain) {
    const std::atomic<bool> stop{false};
    EXPECT_EQ(sweep::runCommand(s.run, stop), 0) << "failing call " << n;
    EXPECT_EQ(bytesOf(s.work / "results.csv"), s.csvAfter) << "failing call " << n;
  }
}

TEST(FileFaults, EachCallOfAChangedStudysRunFailedInTurnLeavesTheEarlierResultsWhole) {
  Study s;
  FailNth none(0);
  ASSERT_EQ(s.runChanged(none), 0);
  s.csvAfter = bytesOf(s.work / "results.csv");
  s.reportAfter = bytesOf(s.work / "report.html");
  ASSERT_NE(s.csvAfter, s.csvBefore);
  const int64_t calls = none.calls();
  // The port's calls and SQLite's (its database's writes, syncs and locks).
  for (FileOperation op : {FileOperation::kOpen, FileOperation::kWrite, FileOperation::kFlush,
                           FileOperation::kRename, FileOperation::kLock}) {
    EXPECT_GT(none.calls(op), 0) << static_cast<int>(op);
  }
  RecordProperty("calls", std::to_string(calls));
  int64_t failed = 0;
  for (int64_t n = 1; n <= calls; ++n) {
    FailNth one(n);
    failed += s.runChanged(one) != 0;
    expectWholeAfter(s, n, s.csvAfter, s.reportAfter, true);
  }
  // Most calls are the run's own: a failed one ends it.
  EXPECT_GT(failed, calls / 2) << failed << " of " << calls;
}

TEST(FileFaults, EachCallOfAnExportFailedInTurnLeavesTheResultsWhole) {
  Study s;
  FailNth none(0);
  copyStudy(s.before, s.work);
  {
    const tssim::port::ScopedFileFaults scoped(none);
    ASSERT_EQ(sweep::exportCommand(s.work.string(), s.run.outputs), 0);
  }
  const int64_t calls = none.calls();
  ASSERT_GT(calls, 5);
  for (int64_t n = 1; n <= calls; ++n) {
    copyStudy(s.before, s.work);
    FailNth one(n);
    {
      const tssim::port::ScopedFileFaults scoped(one);
      EXPECT_NE(sweep::exportCommand(s.work.string(), s.run.outputs), 0) << "failing call " << n;
    }
    expectWholeAfter(s, n, s.csvBefore, s.reportBefore, false);
  }
}

// The charts' files (each drawn in a process of its own, put in place by
// this one): each open or rename of a path in the charts' directory failed
// in turn ends the export with a failure naming a file there, and leaves
// the charts there before as they were.
TEST(FileFaults, EachChartFileFailedInTurnEndsTheExportAndLeavesTheEarlierCharts) {
  if (!sweep::kChartsDrawn) GTEST_SKIP() << "a build without charts";
  Study s;
  sweep::Outputs charted = s.run.outputs;
  charted.charts = true;
  ASSERT_EQ(sweep::exportCommand(s.before.string(), charted), 0);
  const auto names = [](const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> charts = names(s.before / "charts");
  ASSERT_GE(charts.size(), 4u);
  FailNthUnder none(0, "/charts");
  copyStudy(s.before, s.work);
  {
    const tssim::port::ScopedFileFaults scoped(none);
    ASSERT_EQ(sweep::exportCommand(s.work.string(), charted), 0);
  }
  const int64_t calls = none.calls();
  ASSERT_GE(calls, static_cast<int64_t>(charts.size()));
  RecordProperty("calls", std::to_string(calls));
  for (int64_t n = 1; n <= calls; ++n) {
    copyStudy(s.before, s.work);
    FailNthUnder one(n, "/charts");
    testing::internal::CaptureStderr();
    int status = 0;
    {
      const tssim::port::ScopedFileFaults scoped(one);
      status = sweep::exportCommand(s.work.string(), charted);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1) << "failing call " << n << ": " << told;
    EXPECT_NE(told.find((s.work / "charts").string()), std::string::npos)
        << "failing call " << n << ": " << told;
    EXPECT_EQ(names(s.work / "charts"), charts) << "failing call " << n;
    for (const std::string& c : charts) {
      EXPECT_EQ(bytesOf(s.work / "charts" / c), bytesOf(s.before / "charts" / c))
          << c << ", failing call " << n;
    }
  }
}

// compare of two studies: each file operation failed in turn (the studies'
// locks and databases, compare.csv's writing) ends it with exit 1 and the
// reason, and compare.csv is the whole table or not there.
TEST(FileFaults, EachCallOfACompareFailedInTurnEndsItWithTheReason) {
  Study s;
  FailNth unfailed(0);
  ASSERT_EQ(s.runChanged(unfailed), 0);
  const std::string table = s.scratch.file("ab.csv");
  FailNth none(0);
  {
    const tssim::port::ScopedFileFaults scoped(none);
    ASSERT_EQ(sweep::compareCommand(s.before.string(), s.work.string(), table), 0);
  }
  const std::string whole = bytesOf(table);
  const int64_t calls = none.calls();
  ASSERT_GT(calls, 5);
  RecordProperty("calls", std::to_string(calls));
  testing::internal::CaptureStdout();
  for (int64_t n = 1; n <= calls; ++n) {
    fs::remove(table);
    FailNth one(n);
    testing::internal::CaptureStderr();
    int status = 0;
    {
      const tssim::port::ScopedFileFaults scoped(one);
      status = sweep::compareCommand(s.before.string(), s.work.string(), table);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1) << "failing call " << n;
    EXPECT_NE(told.find("tssim-sweep: "), std::string::npos) << "failing call " << n;
    const std::string now = bytesOf(table);
    EXPECT_TRUE(now == "(none)" || now == whole) << "failing call " << n;
  }
  // A directory without a study: said, exit 1.
  testing::internal::CaptureStderr();
  EXPECT_EQ(sweep::compareCommand(s.scratch.path(), s.work.string(), table), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(s.scratch.path() + " holds no study"),
            std::string::npos);
  testing::internal::GetCapturedStdout();
}

// Six hours of a small tank: charged, then discharged at `flow` m³/h.
std::string operationText() {
  return R"(title = "six hours"
[tank]
tank_volume = 50.0
water_depth = 3.0
nodes = 20
diffusivity = 0.0005
initial_temp = 12.0
loss_coefficient = 0.4
ambient_temp = 25.0
[top_port]
inlet_shape = "pipe"
inlet_size = 0.2
[bottom_port]
inlet_shape = "pipe"
inlet_size = 0.2
[schedule]
file = "six.csv"
step = 60
output_interval = 600
supply_limit_temp = 9.0
)";
}

std::string scheduleText(int flow) {
  std::string out = "time_h,flow_rate,inlet_temp\n";
  for (int h = 0; h <= 6; ++h) {
    out += std::to_string(h) + "," + std::to_string(h < 3 ? -flow : flow) + "," +
           (h < 3 ? "5" : "13") + "\n";
  }
  return out;
}

// tssim-operate's outputs of the operation in `dir`, its schedule at `flow`.
void operateInto(const tssim_test::ScratchDir& scratch, const fs::path& dir, int flow) {
  scratch.write("six.csv", scheduleText(flow));
  operate_app::OperationFile file = operate_app::readOperationFile(scratch.file("six.toml"));
  operate_app::holdSchedule(file);
  operate_app::Outputs outputs(dir.string(), false, file.operation, file.title,
                               file.operation.schedule.back().timeH);
  const tssim::OperationResult r =
      tssim::operate(file.operation, [&](const tssim::OperationSample& s) { outputs.add(s); });
  outputs.finish(r);
}

TEST(FileFaults, EachCallOfAnOperationsOutputsFailedInTurnLeavesTheEarlierOnesWhole) {
  tssim_test::ScratchDir scratch;
  scratch.write("six.toml", operationText());
  const fs::path before = fs::path(scratch.path()) / "before",
                 work = fs::path(scratch.path()) / "work";
  const fs::path after = fs::path(scratch.path()) / "after";
  operateInto(scratch, before, 20);
  operateInto(scratch, after, 30);
  const char* files[] = {"series.csv", "profiles.csv", "periods.csv", "ledger.json", "report.html"};
  for (const char* f : files) ASSERT_NE(bytesOf(before / f), bytesOf(after / f)) << f;
  FailNth none(0);
  copyStudy(before, work);
  {
    const tssim::port::ScopedFileFaults scoped(none);
    operateInto(scratch, work, 30);
  }
  const int64_t calls = none.calls();
  ASSERT_GT(calls, 5);
  for (int64_t n = 1; n <= calls; ++n) {
    copyStudy(before, work);
    FailNth one(n);
    bool failed = false;
    try {
      const tssim::port::ScopedFileFaults scoped(one);
      operateInto(scratch, work, 30);
    } catch (const std::exception&) {
      failed = true;
    }
    EXPECT_TRUE(failed) << "failing call " << n;
    // The earlier set whole, or the new one whole: never a mix.
    bool old = true, now = true;
    for (const char* f : files) {
      old = old && bytesOf(work / f) == bytesOf(before / f);
      now = now && bytesOf(work / f) == bytesOf(after / f);
    }
    EXPECT_TRUE(old || now) << "failing call " << n;
  }
}

}  // namespace

// tssim-sweep as an attacker would try it: a merge over a study, a damaged
// or foreign database, a study that never ends expanding, too many threads,
// a file that is not a study, a full disk under the charts, a read-only
// shard, a huge Slurm array, and standard output on a full device.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "support/scratch.h"
#include "sweep/sweep_support.h"
#include "tssim/tssim.h"

namespace {

using namespace tssim_test::sweep_support;
namespace fs = std::filesystem;

// 30 quick cases.
const std::string kStudy = studyText(
    "inlet_size = [0.15, 0.2, 0.25, 0.3, 0.35]\nflow_rate = [20.0, 30.0, 40.0, 50.0, 60.0, 70.0]\n",
    "2000", "40");

class StudyDirs : public testing::Test {
 protected:
  void SetUp() override {
    dir.write("s.toml", kStudy);
    ASSERT_EQ(run("full").status, 0);
    expected = dir.read("full/results.csv");
  }
  ProgramRun run(const std::string& out, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"run", dir.file("s.toml"), "-o", dir.file(out), "--no-charts"};
    args.insert(args.end(), more.begin(), more.end());
    return sweep(args);
  }
  ScratchDir dir;
  std::string expected;
};

// The pending cases come from the store a page at a time: a directory
// holding every third case of 9000 (a merged shard) runs the other two
// thirds, spread over pages, to the table of the whole study.
TEST(SweepPages, PendingCasesScatteredOverManyPagesAllRunOnce) {
  ScratchDir dir;
  dir.write("study.toml", studyText("supply_limit_temp = { from = 8.0, to = 12.0, count = 90 }\n"
                                    "flow_rate = { from = 30.0, to = 40.0, count = 100 }\n",
                                    "2000", "20"));
  const auto run = [&](const std::string& out, std::vector<std::string> more) {
    std::vector<std::string> args{"run",         dir.file("study.toml"), "-o",       dir.file(out),
                                  "--no-charts", "--no-report",          "--no-xlsx"};
    args.insert(args.end(), more.begin(), more.end());
    return sweep(args);
  };
  ASSERT_EQ(run("whole", {}).status, 0);
  ASSERT_EQ(run("s1", {"--shard", "1/3"}).status, 0);
  EXPECT_EQ(sweep({"merge", "-o", dir.file("m"), dir.file("s1"), "--no-charts"}).status, 3);
  const ProgramRun completed = run("m", {"-j", "4"});
  ASSERT_EQ(completed.status, 0) << completed.err;
  EXPECT_NE(completed.err.find("6000 cases run now (3000 before)"), std::string::npos)
      << completed.err;
  EXPECT_EQ(dir.read("m/results.csv"), dir.read("whole/results.csv"));
}

TEST_F(StudyDirs, MergeNeverWritesOverAStudyThatRunMade) {
  ASSERT_EQ(run("s0", {"--shard", "0/3"}).status, 0);
  for (const char* into : {"full", "s0"}) {
    const ProgramRun merge = sweep({"merge", "-o", dir.file(into), dir.file("s0"), "--no-charts"});
    EXPECT_EQ(merge.status, 2) << into;
    EXPECT_NE(merge.err.find("holds a study that run made there"), std::string::npos) << merge.err;
  }
  EXPECT_EQ(dir.read("full/results.csv"), expected);
  // A new directory takes the merge; run then adds and runs what it lacks.
  const ProgramRun merge = sweep({"merge", "-o", dir.file("m"), dir.file("s0"), "--no-charts"});
  EXPECT_EQ(merge.status, 3);
  EXPECT_NE(merge.err.find("10 of 30 cases merged"), std::string::npos) << merge.err;
  EXPECT_NE(merge.err.find("20 cases missing: 2-3, 5-6"), std::string::npos) << merge.err;
  const ProgramRun completed = run("m");
  ASSERT_EQ(completed.status, 0) << completed.err;
  EXPECT_NE(completed.err.find("20 cases run now (10 before)"), std::string::npos) << completed.err;
  EXPECT_EQ(dir.read("m/results.csv"), expected);
  // A merge of the same study may be merged into again; an export of a
  // study that lacks cases writes what it has and says so.
  EXPECT_EQ(sweep({"merge", "-o", dir.file("m"), dir.file("s0"), "--no-charts"}).status, 3);
  const ProgramRun partial = sweep({"export", dir.file("m"), "--no-charts"});
  EXPECT_EQ(partial.status, 3);
  EXPECT_NE(partial.err.find("10 of 30 cases finished; run the study again to finish it"),
            std::string::npos)
      << partial.err;
  EXPECT_EQ(lines(dir.read("m/results.csv")).size(), 11u);
}

TEST_F(StudyDirs, ADamagedDatabaseIsNamedNeverAShortTable) {
  const std::string db = dir.file("full/sweep.db");
  const auto size = fs::file_size(db);
  ASSERT_GT(size, 4 * 4096u);
  const std::string pristine = dir.read("full/sweep.db");
  // A zeroed page, then single bit flips spread over the file: each run
  // either sees the damage (exit 1, the file named) or every row.
  std::vector<std::pair<size_t, int>> damage = {{2 * 4096, -1}};
  for (size_t at = 100; at < size; at += size / 23) damage.push_back({at, 1 << (at % 8)});
  for (const auto& [at, bit] : damage) {
    std::string bytes = pristine;
    if (bit < 0) {
      std::fill(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4096,
                '\0');
    } else {
      bytes[at] = static_cast<char>(bytes[at] ^ bit);
    }
    dir.write("full/sweep.db", bytes);
    fs::remove(dir.file("full/results.csv"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export", dir.file("full"), "--no-charts"},
          std::vector<std::string>{"run", dir.file("s.toml"), "-o", dir.file("full"),
                                   "--no-charts"}}) {
      const ProgramRun r = sweep(args);
      if (r.status == 0) {
        EXPECT_EQ(dir.read("full/results.csv"), expected) << args[0] << " at " << at;
      } else {
        EXPECT_EQ(r.status, 1) << args[0] << " at " << at << ": " << r.err;
        EXPECT_NE(r.err.find(db), std::string::npos) << r.err;
      }
    }
    if (bit < 0) {
      const ProgramRun r = sweep({"export", dir.file("full"), "--no-charts"});
      EXPECT_NE(r.err.find("sweep.db is damaged"), std::string::npos) << r.err;
      // --restart replaces a damaged database and runs the study again.
      ASSERT_EQ(run("full", {"--restart"}).status, 0);
      EXPECT_EQ(dir.read("full/results.csv"), expected);
    }
  }
}

TEST_F(StudyDirs, AStudyOfAnOlderVersionExportsAndSaysWhatItLacks) {
  // As the tssim-sweep before the rows' checks, the pictures and labels left
  // it: none of their columns, and no checksum over what is gone.
  sql(dir.file("full/sweep.db"),
      "ALTER TABLE results DROP COLUMN stability; ALTER TABLE results DROP COLUMN limit_step;"
      " ALTER TABLE results DROP COLUMN outflow; ALTER TABLE results DROP COLUMN min_theta;"
      " ALTER TABLE results DROP COLUMN max_theta; ALTER TABLE results DROP COLUMN outlet_moved;"
      " DROP TABLE pictures; ALTER TABLE cases DROP COLUMN label;"
      " UPDATE results SET crc = NULL;"
      // Nor did it say that every row had its checksum (nor sum its meta).
      " DELETE FROM meta WHERE key IN ('checksum', 'checksummed')");
  fs::remove(dir.file("full/results.csv"));
  const ProgramRun r = sweep({"export", dir.file("full"), "--no-charts"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto old = lines(dir.read("full/results.csv"));
  const auto now = lines(expected);
  ASSERT_EQ(old.size(), now.size());
  for (size_t i = 1; i < old.size(); ++i) {
    const auto a = fields(old[i]), b = fields(now[i]);
    // The columns it had are the same; the checks are empty, and the row
    // says it was not checked.
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 25, b.begin())) << old[i];
    EXPECT_EQ(a[25], "");
    EXPECT_EQ(a[31], "unchecked") << old[i];
  }
  const std::string data = reportData(dir.read("full/report.html"));
  EXPECT_NE(data.find("30 finished cases have no profiles here: an older tssim-sweep"),
            std::string::npos);
  // run resumes it as it is (nothing is left to run); --restart runs them
  // again, with their checks and pictures.
  ASSERT_EQ(run("full").status, 0);
  EXPECT_EQ(fields(lines(dir.read("full/results.csv"))[1])[31], "unchecked");
  ASSERT_EQ(run("full", {"--restart"}).status, 0);
  EXPECT_EQ(dir.read("full/results.csv"), expected);
}

TEST_F(StudyDirs, ForeignValuesInADatabaseAreRefusedNotRead) {
  ASSERT_EQ(run("s0", {"--shard", "0/3"}).status, 0);
  const std::string pristine = dir.read("s0/sweep.db");
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"UPDATE cases SET levels = '' WHERE number = 1", "has the levels ''"},
      {"UPDATE cases SET levels = '999,999' WHERE number = 1", "has the levels '999,999'"},
      {"UPDATE meta SET value = '[{\"name\":\"x\",\"field\":99,\"values\":[\"1\"]}]'"
       " WHERE key = 'axes'",
       "names field 99"},
      {"UPDATE meta SET value = '100000000000000' WHERE key = 'case_count'", "case_count"},
      {"UPDATE meta SET value = 'many' WHERE key = 'case_count'", "reads 'many'"},
      {"UPDATE results SET status = 7 WHERE number = 1", "has the status 7"},
  };
  for (const auto& [statement, said] : bad) {
    dir.write("s0/sweep.db", pristine);
    // As another machine's tssim-sweep could have written them: without
    // the checksums, which would find the change first.
    sql(dir.file("s0/sweep.db"), statement +
                                     "; UPDATE cases SET crc = NULL; UPDATE results SET crc = NULL;"
                                     " DELETE FROM meta WHERE key IN ('checksum', 'checksummed')");
    const ProgramRun merge = sweep({"merge", "-o", dir.file("m"), dir.file("s0")});
    EXPECT_EQ(merge.status, 1) << statement;
    EXPECT_NE(merge.err.find(said), std::string::npos) << statement << ": " << merge.err;
    EXPECT_FALSE(fs::exists(dir.file("m/results.csv"))) << statement;
    fs::remove_all(dir.file("m"));
  }
}

TEST(SweepExpansion, EndsWhateverTheStudyAsks) {
  ScratchDir dir;
  // A stability number so small that no step count reaches it: refused as
  // too_many_steps, not searched for ever.
  dir.write("tiny.toml", studyText("nodes = [50, 100]\n", "{ stability = 1e-14 }"));
  const ProgramRun tiny = sweep({"run", dir.file("tiny.toml"), "-o", dir.file("t"), "--no-charts"});
  ASSERT_EQ(tiny.status, 0) << tiny.err;
  const auto rows = lines(dir.read("t/results.csv"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(fields(rows[1])[3], "2147483647");  // as tssim reads a step count beyond 32 bits
  EXPECT_EQ(fields(rows[1])[14], "too_many_steps");
  // Eleven axes whose product is beyond int64 are too many, not 0.
  std::string eleven;
  for (const char* name :
       {"nodes", "initial_temp", "inlet_temp", "supply_limit_temp", "flow_rate", "tank_volume",
        "water_depth", "inlet_size", "weir_width", "diffusivity", "inlet_shape"}) {
    eleven +=
        std::string(name) + (std::string(name) == "nodes" || std::string(name) == "inlet_shape"
                                 ? " = { from = 1, to = 60000, step = 1 }\n"
                                 : " = { from = 1.0, to = 2.0, count = 60000 }\n");
  }
  dir.write("eleven.toml", studyText(eleven));
  const ProgramRun many = sweep(
      {"run", dir.file("eleven.toml"), "-o", dir.file("e"), "--max-cases", "9223372036854775807"});
  EXPECT_EQ(many.status, 2);
  EXPECT_NE(many.err.find("more than 9223372036854775807 cases"), std::string::npos) << many.err;
  // A range whose last values are beyond int64 stops before them.
  dir.write(
      "huge.toml",
      studyText("nodes = { from = 0, to = 9223372036854775807, step = 4611686018427387904 }\n"));
  const ProgramRun huge = sweep({"run", dir.file("huge.toml"), "-o", dir.file("h"), "--no-charts"});
  EXPECT_EQ(huge.status, 0) << huge.err;
  EXPECT_EQ(lines(dir.read("h/results.csv")).size(), 3u);
  // A log range close to zero is not "through zero"...
  dir.write("log.toml",
            studyText("diffusivity = { from = 1e-40, to = 1e-30, count = 2, scale = \"log\" }\n"));
  EXPECT_EQ(sweep({"run", dir.file("log.toml"), "-o", dir.file("l"), "--no-charts"}).status, 0);
  // ...but values that are one value as tssim reads them (both 0 in single
  // precision) are the same cases twice.
  dir.write(
      "same.toml",
      studyText("diffusivity = { from = 1e-200, to = 1e-190, count = 2, scale = \"log\" }\n"));
  const ProgramRun same =
      sweep({"run", dir.file("same.toml"), "-o", dir.file("same"), "--no-charts"});
  EXPECT_EQ(same.status, 2);
  EXPECT_NE(same.err.find("twice"), std::string::npos) << same.err;
}

TEST(SweepExpansion, ASignalEndsItWithinASecond) {
  ScratchDir dir;
  // A million cases whose step counts are each worked out: seconds to expand.
  dir.write("big.toml", studyText("flow_rate = { from = 1.0, to = 100.0, count = 1000 }\n"
                                  "water_depth = { from = 1.0, to = 10.0, count = 1000 }\n",
                                  "{ stability = 0.125 }"));
  Background b({"run", dir.file("big.toml"), "-o", dir.file("out"), "--no-charts"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto signalled = std::chrono::steady_clock::now();
  b.signal(SIGTERM);
  EXPECT_EQ(b.finish(), 130);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(1));
}

TEST(SweepThreads, FewerThanAskedForIsAMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
  ScratchDir dir;
  dir.write("s.toml", kStudy);
  // An address space that holds some thread stacks but not 30 of 64 MiB.
  const pid_t pid = fork();
  if (pid == 0) {
    struct rlimit limit {
      static_cast<rlim_t>(1) << 30, static_cast<rlim_t>(1) << 30
    };
    setrlimit(RLIMIT_AS, &limit);
    const std::string err = dir.file("err");
    if (std::freopen(err.c_str(), "w", stderr) == nullptr) _exit(127);
    struct rlimit stack {
      64u << 20, 64u << 20
    };
    setrlimit(RLIMIT_STACK, &stack);
    execl(TSSIM_SWEEP_BINARY, TSSIM_SWEEP_BINARY, "run", dir.file("s.toml").c_str(), "-o",
          dir.file("out").c_str(), "-j", "30", "--no-charts", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  const std::string err = dir.read("err");
  EXPECT_EQ(WEXITSTATUS(status), 0) << err;
  EXPECT_NE(err.find("-j 30: the system gave "), std::string::npos) << err;
  EXPECT_EQ(lines(dir.read("out/results.csv")).size(), 31u);
#endif
}

TEST(SweepStudyFile, WhatIsNotAStudyIsRefusedPlainly) {
  ScratchDir dir;
  fs::create_directories(dir.file("adir"));
  dir.write("esc.toml", studyText("\"\\u001b[31mred\" = [1]\n"));
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"run", "/dev/zero", "-o", dir.file("o")}, "larger than 16 MiB"},
      {{"run", dir.file("adir"), "-o", dir.file("o")}, "is a directory"},
      {{"run", dir.file("esc.toml"), "-o", dir.file("o")}, "unknown name '\\x1b[31mred'"},
      {{"run", dir.file("esc.toml"), "-o", dir.file("o"), "--shard", ""}, "a shard is K/N"},
  };
  for (const auto& [args, said] : cases) {
    const ProgramRun r = sweep(args);
    EXPECT_EQ(r.status, 2) << said;
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  }
}

// Leaves `room` bytes free on the file system that holds `path`.
void fillUpTo(const std::string& path, uint64_t room) {
  struct statvfs fs {};
  ASSERT_EQ(statvfs(path.c_str(), &fs), 0);
  const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  ASSERT_GT(free, room);
  std::ofstream filler(path + "/filler", std::ios::binary);
  const std::string block(1 << 16, 'x');
  for (uint64_t left = free - room; left > 0;) {
    const uint64_t n = std::min<uint64_t>(left, block.size());
    filler.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// A small file system of its own, mounted for the test (root only).
class SmallDisk : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    small = dir.file("small");
    fs::create_directories(small);
    if (mount("tssim-test", small.c_str(), "tmpfs", 0, "size=8m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) umount(small.c_str());
  }
  ScratchDir dir;
  std::string small;
  bool mounted = false;
};

TEST_F(SmallDisk, AFullDiskUnderTheChartsLeavesTheOldOnesAndSaysSo) {
  dir.write("s.toml", kStudy);
  const std::string out = small + "/out";
  ASSERT_EQ(sweep({"run", dir.file("s.toml"), "-o", out}).status, 0);
  const std::string chart = out + "/charts/figures-flow_rate.png";
  const std::string before = tssim_test::readFile(chart);
  // A link planted where a chart's temporary would go is not followed.
  dir.write("victim", "keep me");
  fs::create_symlink(dir.file("victim"), chart + ".part");
  // Room for the table and the report, not for the charts as well (the
  // spreadsheet is not asked for: its size would be the charts' room).
  fillUpTo(small, fs::file_size(out + "/results.csv") + fs::file_size(out + "/report.html") + 8192);
  const ProgramRun r = sweep({"export", out, "--no-xlsx"});
  EXPECT_EQ(r.status, 1);
  // The charts draw while the report is written: whichever meets the full
  // disk first is named.
  EXPECT_TRUE(r.err.find(out + "/charts/") != std::string::npos ||
              r.err.find(out + "/report.html: No space left on device") != std::string::npos)
      << r.err;
  EXPECT_EQ(tssim_test::readFile(chart), before);
  EXPECT_EQ(dir.read("victim"), "keep me");
  for (const auto& e : fs::directory_iterator(out + "/charts")) {
    EXPECT_EQ(e.path().filename().string().rfind(".charts-", 0), std::string::npos) << e.path();
  }
}

TEST_F(SmallDisk, AShardOnAReadOnlyFileSystemIsMerged) {
  dir.write("s.toml", kStudy);
  ASSERT_EQ(sweep({"run", dir.file("s.toml"), "-o", small + "/s0", "--shard", "0/1", "--no-charts"})
                .status,
            0);
  ASSERT_EQ(mount(nullptr, small.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  const ProgramRun merge = sweep({"merge", "-o", dir.file("m"), small + "/s0", "--no-charts"});
  EXPECT_EQ(merge.status, 0) << merge.err;
  EXPECT_EQ(lines(dir.read("m/results.csv")).size(), 31u);
}

TEST(SweepSlurm, AHugeArrayMergesFromItsDirectory) {
  ScratchDir dir;
  dir.write("s.toml", kStudy);
  const ProgramRun r = sweep({"slurm", dir.file("s.toml"), "-o", dir.file("out"), "--tasks",
                              "60000", "--max-cases", "2000000"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string merge = dir.read("out/slurm/merge.sh");
  EXPECT_LT(merge.size(), 4096u);
  EXPECT_NE(merge.find("--shards-from '" + dir.file("out/shards") + "'"), std::string::npos)
      << merge;
  EXPECT_NE(dir.read("out/slurm/array.sh").find("--max-cases 2000000"), std::string::npos);
  // No shard ran: the merge finds none, and says so (it does not fail to start).
  const ProgramRun merged =
      tssim_test::runProgram("/bin/bash", "/", {dir.file("out/slurm/merge.sh")});
  EXPECT_EQ(merged.status, 3) << merged.err;
}

TEST(StandardOutput, AFullDeviceIsAFailureOfEveryProgram) {
  ScratchDir dir;
  dir.write("ts.dat", "0 100 10000 15 5 10 36 200 4 0.2 0 0.36\n");
  dir.write("s.toml", kStudy);
  const std::string cd = "cd '" + dir.path() + "' && ";
  const std::vector<std::pair<std::string, int>> cases = {
      {cd + "'" TSSIM_BINARY "' > /dev/full", 255},
      {cd + "'" TSSIM_CHECK_BINARY "' --json > /dev/full", 1},
      {cd + "'" TSSIM_SWEEP_BINARY "' slurm s.toml -o out --tasks 2 > /dev/full", 1},
  };
  for (const auto& [command, status] : cases) {
    const ProgramRun r = tssim_test::runProgram("/bin/sh", "/", {"-c", command});
    EXPECT_EQ(r.status, status) << command;
    EXPECT_NE(r.err.find("standard output: No space left on device"), std::string::npos)
        << command << ": " << r.err;
  }
}

}  // namespace

namespace {

TEST(SweepModels, AStudyVaryingTheModelRunsResumesAndMergesLikeAnyOther) {
  ScratchDir dir;
  dir.write("m.toml",
            studyText("inlet_size = [0.15, 0.2, 0.25]\nmodel = [\"seed\", \"conserving\"]\n"));
  ASSERT_EQ(sweep({"run", dir.file("m.toml"), "-o", dir.file("whole"), "--no-charts"}).status, 0);
  const std::string whole = dir.read("whole/results.csv");
  const auto rows = lines(whole);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(fields(rows[0])[22], "model");
  // The model is the last axis: seed and conserving alternate, and each
  // conserving row holds what the library's conserving run gives.
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto f = fields(rows[i]);
    EXPECT_EQ(f[22], i % 2 == 1 ? "seed" : "conserving") << rows[i];
  }
  tssim::RunOptions conserving;
  conserving.model = tssim::Model::kConserving;
  const tssim::RunResult r =
      tssim::run(tssim::readCase("0 100 10000 15 5 10 36 200 4 0.2 0 0.36"), conserving);
  char etas[32];
  std::snprintf(etas, sizeof etas, "%f", static_cast<double>(r.figures.Etas));
  EXPECT_EQ(fields(rows[4])[20], etas) << rows[4];
  // Shards and their merge give the same table; a study of the seed's
  // alone is another study (its fingerprint differs).
  for (const char* k : {"0", "1"}) {
    ASSERT_EQ(sweep({"run", dir.file("m.toml"), "-o", dir.file(std::string("s") + k), "--shard",
                     std::string(k) + "/2", "--no-charts"})
                  .status,
              0);
  }
  ASSERT_EQ(
      sweep({"merge", "-o", dir.file("merged"), dir.file("s0"), dir.file("s1"), "--no-charts"})
          .status,
      0);
  EXPECT_EQ(dir.read("merged/results.csv"), whole);
  dir.write("seed.toml", studyText("inlet_size = [0.15, 0.2, 0.25]\nmodel = [\"seed\"]\n"));
  // The same conditions with one model are a changed study: its seed cases
  // are kept.
  const ProgramRun seedOnly =
      sweep({"run", dir.file("seed.toml"), "-o", dir.file("whole"), "--no-charts"});
  EXPECT_EQ(seedOnly.status, 0);
  EXPECT_NE(seedOnly.err.find("3 cases: 3 reused, 0 run now"), std::string::npos) << seedOnly.err;
  // A whole study of one model, and a model that is not one.
  dir.write("c.toml", "model = \"conserving\"\n" + studyText("inlet_size = [0.2]\n"));
  ASSERT_EQ(sweep({"run", dir.file("c.toml"), "-o", dir.file("c"), "--no-charts"}).status, 0);
  EXPECT_EQ(fields(lines(dir.read("c/results.csv"))[1])[20], etas);
  dir.write("bad.toml", "model = \"exact\"\n" + studyText("inlet_size = [0.2]\n"));
  const ProgramRun bad = sweep({"run", dir.file("bad.toml"), "-o", dir.file("b")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("a model is \"seed\" or \"conserving\""), std::string::npos) << bad.err;
}

}  // namespace

namespace {

TEST(SweepPreflight, UnstableAndCrampedCasesAreToldBeforeAnythingRuns) {
  ScratchDir dir;
  // At S = 10000, N = 150 and 200 are beyond 3/16 (0.28 and 0.50); 50 and 100 are not.
  dir.write("u.toml", studyText("nodes = [50, 100, 150, 200]\n"));
  const ProgramRun unstable = sweep({"run", dir.file("u.toml"), "-o", dir.file("u")});
  EXPECT_EQ(unstable.status, 2);
  EXPECT_NE(unstable.err.find(dir.file("u.toml") +
                              ": 2 of 4 cases would grow without bound (K·Δt/Δz² up to 0.50, "
                              "limit 3/16; their model's own update amplifies a mode over the "
                              "run), the first case 3 (conserving, N = 150, S = 10000):"),
            std::string::npos)
      << unstable.err;
  EXPECT_NE(unstable.err.find("give steps = { stability = 0.125 } in [base]"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.file("u")));
  const ProgramRun anyway =
      sweep({"run", dir.file("u.toml"), "-o", dir.file("u"), "--no-charts", "--allow-unstable"});
  EXPECT_EQ(anyway.status, 0) << anyway.err;
  EXPECT_EQ(lines(dir.read("u/results.csv")).size(), 5u);
  // The step rule mends it, as the message says.
  dir.write("s.toml", studyText("nodes = [50, 100, 150, 200]\n", "{ stability = 0.125 }"));
  EXPECT_EQ(sweep({"run", dir.file("s.toml"), "-o", dir.file("s"), "--no-charts"}).status, 0);
  // Too few nodes for the seed's zone of two at step 1: the node count that
  // gives it, or the conserving model; never --allow-unstable, which is for
  // what grows and would only run them into the refusal.
  dir.write("z.toml", studyText("nodes = [5, 100]\n"));
  const ProgramRun cramped =
      sweep({"run", dir.file("z.toml"), "-o", dir.file("z"), "--model", "seed"});
  EXPECT_EQ(cramped.status, 2);
  EXPECT_NE(cramped.err.find("1 of 2 cases would be refused as zone_too_small by the seed's "
                             "model (fewer than two nodes in the mixing zone at step 1), the "
                             "first case 1:"),
            std::string::npos)
      << cramped.err;
  EXPECT_NE(cramped.err.find("give nodes = 8 or more"), std::string::npos) << cramped.err;
  EXPECT_EQ(cramped.err.find("--allow-unstable"), std::string::npos) << cramped.err;
  // A wide slot of 1 cm: a zone under two cells at any node count up to
  // 1000, told as that and nothing else.
  dir.write("w.toml", studyText("inlet_shape = [1]\ninlet_size = [0.01]\n"
                                "weir_width = [1.0, 400.0]\nnodes = [5, 100]\n"));
  const ProgramRun wide =
      sweep({"run", dir.file("w.toml"), "-o", dir.file("w"), "--model", "seed"});
  EXPECT_EQ(wide.status, 2);
  EXPECT_NE(wide.err.find("2 of 4 cases would be refused as zone_too_small by the seed's model "
                          "(fewer than two nodes in the mixing zone at step 1), the first case 3:"),
            std::string::npos)
      << wide.err;
  EXPECT_NE(wide.err.find("  2 have fewer than two at any node count up to 1000 (the first case "
                          "3): run them with the conserving model"),
            std::string::npos)
      << wide.err;
  EXPECT_EQ(wide.err.find("nodes = "), std::string::npos) << wide.err;
  EXPECT_EQ(wide.err.find("--allow-unstable"), std::string::npos) << wide.err;
  // The conserving model mixes a zone of any size: every case runs.
  for (const char* study : {"z", "w"}) {
    const ProgramRun run = sweep({"run", dir.file(std::string(study) + ".toml"), "-o",
                                  dir.file(std::string(study) + "c"), "--no-charts"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto rows = lines(dir.read(std::string(study) + "c/results.csv"));
    const auto header = fields(rows[0]);
    const auto status = static_cast<size_t>(std::find(header.begin(), header.end(), "status") -
                                            header.begin());
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(fields(rows[i])[status], "0") << rows[i];
  }
  // Found on every core in parts, and told as one pass would: the count of
  // them all, the worst of them, and the first in case order. Cases 385 to
  // 512 (N = 200) and 513 to 640 (N = 150) lie in two different parts.
  dir.write("p.toml", studyText("nodes = [50, 100, 60, 200, 150]\n"
                                "supply_limit_temp = { from = 8.0, to = 12.0, count = 128 }\n"));
  const ProgramRun parts = sweep({"run", dir.file("p.toml"), "-o", dir.file("p")});
  EXPECT_EQ(parts.status, 2);
  EXPECT_NE(parts.err.find(": 256 of 640 cases would grow without bound (K·Δt/Δz² up to 0.50, "
                           "limit 3/16; their model's own update amplifies a mode over the "
                           "run), the first case 385 (conserving, N = 200, S = 10000):"),
            std::string::npos)
      << parts.err;
}

}  // namespace

namespace {

// The model of a study: where the study names none, --model or the
// conserving one; a directory run with the seed's keeps it, and says so; a
// --model against the study's own is refused.
TEST(SweepModels, ADirectoryKeepsItsModelAndAContradictionIsRefused) {
  ScratchDir dir;
  dir.write("s.toml", studyText("flow_rate = [36.0, 54.0]\n"));
  ASSERT_EQ(
      sweep({"run", dir.file("s.toml"), "-o", dir.file("old"), "--no-charts", "--model", "seed"})
          .status,
      0);
  const std::string before = dir.read("old/results.csv");
  // Run again as an earlier version's directory would be: nothing is rerun,
  // and the run says which model the directory holds and how to change it.
  const ProgramRun again = sweep({"run", dir.file("s.toml"), "-o", dir.file("old"), "--no-charts"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("holds this study run with the seed model, which it keeps; give "
                           "--model conserving --restart"),
            std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("0 cases run now (2 before)"), std::string::npos) << again.err;
  EXPECT_EQ(dir.read("old/results.csv"), before);
  // A new directory runs the conserving model.
  ASSERT_EQ(sweep({"run", dir.file("s.toml"), "-o", dir.file("new"), "--no-charts"}).status, 0);
  EXPECT_NE(dir.read("new/results.csv").find(",conserving,"), std::string::npos);
  // The study's own model and --model must agree.
  dir.write("m.toml", "model = \"seed\"\n" + studyText("flow_rate = [36.0, 54.0]\n"));
  const ProgramRun clash = sweep(
      {"run", dir.file("m.toml"), "-o", dir.file("m"), "--no-charts", "--model", "conserving"});
  EXPECT_EQ(clash.status, 2);
  EXPECT_NE(clash.err.find("gives the model (seed); --model conserving contradicts it"),
            std::string::npos)
      << clash.err;
  EXPECT_FALSE(fs::exists(dir.file("m")));
  EXPECT_EQ(
      sweep({"run", dir.file("m.toml"), "-o", dir.file("m"), "--no-charts", "--model", "seed"})
          .status,
      0);
  // A table chooses the model of each row.
  dir.write("t.csv",
            "inlet_shape,nodes,steps,initial_temp,inlet_temp,supply_limit_temp,flow_rate,"
            "tank_volume,water_depth,inlet_size,weir_width,diffusivity,model\n"
            "0,100,10000,15,5,10,36,200,4,0.2,0,0.36,seed\n"
            "0,100,10000,15,5,10,36,200,4,0.2,0,0.36,conserving\n");
  ASSERT_EQ(sweep({"run", dir.file("t.csv"), "-o", dir.file("t"), "--no-charts"}).status, 0);
  const auto rows = lines(dir.read("t/results.csv"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NE(rows[1].find(",seed,"), std::string::npos);
  EXPECT_NE(rows[2].find(",conserving,"), std::string::npos);
  dir.write("bad.csv",
            "inlet_shape,nodes,steps,initial_temp,inlet_temp,supply_limit_temp,flow_rate,"
            "tank_volume,water_depth,inlet_size,weir_width,diffusivity,model\n"
            "0,100,10000,15,5,10,36,200,4,0.2,0,0.36,exact\n");
  const ProgramRun bad = sweep({"run", dir.file("bad.csv"), "-o", dir.file("bad")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find(":2:41: model takes seed or conserving, not 'exact'"), std::string::npos)
      << bad.err;
}

// A study run into a directory that holds another one (a mistyped -o) is
// refused, whatever the two hold; --restart replaces it.
TEST(SweepDirs, AnotherStudyIsRefusedNotReplaced) {
  ScratchDir dir;
  dir.write("big.toml", studyText("flow_rate = [36.0, 54.0, 72.0]\n"));
  dir.write("small.toml", studyText("inlet_size = [0.15, 0.3]\n"));
  ASSERT_EQ(sweep({"run", dir.file("big.toml"), "-o", dir.file("d"), "--no-charts"}).status, 0);
  const std::string before = dir.read("d/results.csv");
  const ProgramRun wrong = sweep({"run", dir.file("small.toml"), "-o", dir.file("d")});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("holds another study (\"test\", 3 cases), which shares no case with"),
            std::string::npos)
      << wrong.err;
  EXPECT_EQ(dir.read("d/results.csv"), before);
  EXPECT_EQ(sweep({"run", dir.file("big.toml"), "-o", dir.file("d"), "--no-charts"}).status, 0);
  EXPECT_EQ(dir.read("d/results.csv"), before);  // nothing was lost
  EXPECT_EQ(sweep({"run", dir.file("small.toml"), "-o", dir.file("d"), "--no-charts", "--restart"})
                .status,
            0);
  EXPECT_EQ(lines(dir.read("d/results.csv")).size(), 3u);
}

// A sweep.db that is a directory, or another program's SQLite file, is no
// study: every command says so (exit 1), and the file is left as it was.
TEST(SweepDirs, ASweepDbThatIsNoStudysIsSaidToBeNone) {
  ScratchDir dir;
  dir.write("s.toml", studyText("inlet_size = [0.15, 0.3]\n"));
  fs::create_directories(dir.file("folder/sweep.db"));
  fs::create_directories(dir.file("foreign"));
  sql(dir.file("foreign/sweep.db"), "CREATE TABLE meta(k, v); CREATE TABLE orders(id, total);"
                                    "INSERT INTO orders VALUES(1, 20)");
  const std::string foreign = dir.read("foreign/sweep.db");
  for (const char* d : {"folder", "foreign"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"run", dir.file("s.toml"), "-o", dir.file(d), "--no-charts"},
          {"export", dir.file(d)},
          {"best", dir.file(d)},
          {"compare", dir.file(d), dir.file(d), "-o", dir.file("c.csv")}}) {
      const ProgramRun r = sweep(args);
      EXPECT_EQ(r.status, 1) << args[0] << " " << d;
      EXPECT_NE(r.err.find("sweep.db is not a tssim study"), std::string::npos)
          << args[0] << ": " << r.err;
    }
  }
  EXPECT_EQ(dir.read("foreign/sweep.db"), foreign);
}

// slurm refuses what run would refuse, before writing anything, and hands
// --allow-unstable and --model to every task.
TEST(SweepSlurm, ThePreflightComesFirstAndItsWaiverIsHandedOn) {
  ScratchDir dir;
  dir.write("u.toml", studyText("nodes = [50, 200]\n"));
  const ProgramRun refused =
      sweep({"slurm", dir.file("u.toml"), "-o", dir.file("out"), "--tasks", "2"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("1 of 2 cases would grow without bound"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(dir.file("out")));
  const ProgramRun anyway = sweep({"slurm", dir.file("u.toml"), "-o", dir.file("out"), "--tasks",
                                   "2", "--allow-unstable", "--model", "seed"});
  ASSERT_EQ(anyway.status, 0) << anyway.err;
  const std::string array = dir.read("out/slurm/array.sh");
  EXPECT_NE(array.find(" --allow-unstable --model seed\n"), std::string::npos) << array;
}

}  // namespace

namespace {

// What a second attack found: links planted where a run writes, a checksum
// taken away, a label that cannot be stored, a byte that is not UTF-8.
TEST_F(StudyDirs, NothingIsWrittenThroughALinkAndNoChecksumIsDropped) {
  // sweep.db as a link to another study's: refused, the other untouched.
  fs::create_directories(dir.file("link"));
  fs::create_symlink(dir.file("full/sweep.db"), dir.file("link/sweep.db"));
  const std::string victim = dir.read("full/sweep.db");
  const ProgramRun linked = run("link");
  EXPECT_NE(linked.status, 0);
  EXPECT_EQ(dir.read("full/sweep.db"), victim);
  // slurm's scripts replace a link planted at their place, never write
  // through it or make its target executable.
  dir.write("target.sh", "echo mine\n");
  fs::create_directories(dir.file("sl/slurm"));
  fs::create_symlink(dir.file("target.sh"), dir.file("sl/slurm/array.sh"));
  ASSERT_EQ(sweep({"slurm", dir.file("s.toml"), "-o", dir.file("sl"), "--tasks", "2"}).status, 0);
  EXPECT_EQ(dir.read("target.sh"), "echo mine\n");
  EXPECT_FALSE(fs::is_symlink(dir.file("sl/slurm/array.sh")));
  EXPECT_EQ(fs::status(dir.file("target.sh")).permissions() & fs::perms::owner_exec,
            fs::perms::none);
  // A row whose checksum was set to NULL in a database whose rows all had
  // one is damage, not a row to trust.
  sql(dir.file("full/sweep.db"), "UPDATE results SET etas = 0.99, crc = NULL WHERE number = 3");
  const ProgramRun edited = sweep({"export", dir.file("full"), "--no-charts"});
  EXPECT_EQ(edited.status, 1);
  EXPECT_NE(edited.err.find("the result of case 3 has lost its checksum"), std::string::npos)
      << edited.err;
}

TEST(SweepStudyFile, ALabelWithANulIsRefusedWhereItStands) {
  ScratchDir dir;
  dir.write("t.csv", std::string("inlet_shape,nodes,steps,initial_temp,inlet_temp,"
                                 "supply_limit_temp,flow_rate,tank_volume,water_depth,inlet_size,"
                                 "weir_width,diffusivity,label\n"
                                 "0,40,2000,15,5,10,36,200,4,0.2,0,0.36,ab") +
                         '\0' + "c\n");
  const ProgramRun r = sweep({"run", dir.file("t.csv"), "-o", dir.file("o")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("t.csv:2:39: the label holds a NUL byte at its character 3"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir.file("o")));
}

TEST(CheckJson, ABytePastTheValuesThatIsNotUtf8IsReplaced) {
  ScratchDir dir;
  dir.write("ts.dat", "0 40 2000 15 5 10 36 200 4 0.2 0 0.36 caf\xe9\n");
  const ProgramRun r = tssim_test::runProgram(TSSIM_CHECK_BINARY, dir.path(), {"--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"leading_model\": \"conserving\""), std::string::npos) << r.out;
}

}  // namespace

namespace {

// Input that says what the user meant: the nearest known name, a value given
// twice, a case's identity that a grown study keeps, a case file or its
// directory for tssim-check.
TEST(SweepStudyFile, InputSaysWhatTheUserMeant) {
  ScratchDir dir;
  const std::vector<std::pair<std::string, std::string>> bad = {
      {studyText("flow_rat = [1.0]\n"), "unknown name 'flow_rat' (did you mean 'flow_rate'?)"},
      {"titel = \"t\"\n", "unknown name 'titel' (did you mean 'title'?)"},
      {"title = \"t\"\n[base]\ndiffusivity = 0,36\n",
       "b.toml:3:16: '0,36' has a comma for the decimal point: write 0.36"},
      {studyText("inlet_size = [200.0, 300.0]\n"),
       "2 of 2 cases have lengths no tank has: case 1 has inlet_size = 200 m (the water only 4 m "
       "deep): lengths are in metres; in millimetres that is 0.2 m"},
  };
  for (const auto& [text, told] : bad) {
    dir.write("b.toml", text);
    const ProgramRun r = sweep({"run", dir.file("b.toml"), "-o", dir.file("b")});
    EXPECT_EQ(r.status, 2) << text;
    EXPECT_NE(r.err.find(told), std::string::npos) << r.err;
  }
  // A comma decimal in a table separated by semicolons.
  dir.write("c.csv",
            "inlet_shape;nodes;steps;initial_temp;inlet_temp;supply_limit_temp;flow_rate;"
            "tank_volume;water_depth;inlet_size;weir_width;diffusivity\n"
            "0;40;2000;15;5;10;36;200;4;0,2;0;0.36\n");
  const ProgramRun comma = sweep({"run", dir.file("c.csv"), "-o", dir.file("c")});
  EXPECT_EQ(comma.status, 2);
  EXPECT_NE(comma.err.find("inlet_size takes a number, not '0,2' (a comma for the decimal point: "
                           "write 0.2)"),
            std::string::npos)
      << comma.err;
  // UTF-16 as a spreadsheet saves "Unicode text", with its byte-order mark
  // and without: read as the UTF-8 table it holds.
  const std::string table =
      "inlet_shape,nodes,steps,initial_temp,inlet_temp,supply_limit_temp,flow_rate,tank_volume,"
      "water_depth,inlet_size,weir_width,diffusivity,label\n"
      "0,40,2000,15,5,10,36,200,4,0.2,0,0.36,S\xc3\xbc"
      "d\n";
  const auto utf16 = [&](bool mark) {
    std::string out = mark ? "\xff\xfe" : "";
    for (size_t i = 0; i < table.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(table[i]);
      if (c == 0xc3) {  // ü, U+00FC
        out += std::string("\xfc\x00", 2);
        ++i;
      } else {
        out += std::string(1, static_cast<char>(c)) + std::string(1, '\0');
      }
    }
    return out;
  };
  for (bool mark : {true, false}) {
    dir.write("u.csv", utf16(mark));
    const ProgramRun r =
        sweep({"run", dir.file("u.csv"), "-o", dir.file(mark ? "u1" : "u2"), "--no-charts"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(dir.read(mark ? "u1/results.csv" : "u2/results.csv")
                  .find(",S\xc3\xbc"
                        "d,"),
              std::string::npos);
  }
  dir.write("d.toml", studyText("flow_rate = [36.0, 54.0, 36]\n"));
  const ProgramRun twice = sweep({"run", dir.file("d.toml"), "-o", dir.file("d")});
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("flow_rate holds 36.0 twice (values 1 and 3)"), std::string::npos)
      << twice.err;
  // The case ids of a study stay when it grows (the numbers move).
  dir.write("g.toml", studyText("flow_rate = [36.0, 54.0]\n", "2000", "40"));
  ASSERT_EQ(sweep({"run", dir.file("g.toml"), "-o", dir.file("g"), "--no-charts"}).status, 0);
  const auto idsOf = [&](const std::string& csv) {
    std::map<std::string, std::string> ids;  // flow_rate -> case_id
    const auto rows = lines(csv);
    const auto header = fields(rows[0]);
    const size_t flow =
        static_cast<size_t>(std::find(header.begin(), header.end(), "flow_rate") - header.begin());
    const size_t id =
        static_cast<size_t>(std::find(header.begin(), header.end(), "case_id") - header.begin());
    EXPECT_EQ(id, 36u);  // the column it has been since it joined
    for (size_t i = 1; i < rows.size(); ++i) ids[fields(rows[i])[flow]] = fields(rows[i])[id];
    return ids;
  };
  const auto before = idsOf(dir.read("g/results.csv"));
  dir.write("g.toml", studyText("flow_rate = [72.0, 36.0, 54.0]\n", "2000", "40"));
  ASSERT_EQ(sweep({"run", dir.file("g.toml"), "-o", dir.file("g"), "--no-charts"}).status, 0);
  const auto after = idsOf(dir.read("g/results.csv"));
  EXPECT_EQ(after.at("36"), before.at("36"));
  EXPECT_EQ(after.at("54"), before.at("54"));
  EXPECT_EQ(after.size(), 3u);
  EXPECT_EQ(after.at("36").size(), 12u);
  // tssim-check takes the case file itself, or its directory.
  fs::create_directories(dir.file("case"));
  dir.write("case/ts.dat", "0 40 2000 15 5 10 36 200 4 0.2 0 0.36\n");
  for (const std::string& where : {dir.file("case"), dir.file("case/ts.dat")}) {
    const ProgramRun r = tssim_test::runProgram(TSSIM_CHECK_BINARY, "/", {where, "--json"});
    EXPECT_EQ(r.status, 0) << where << ": " << r.err;
  }
}

}  // namespace

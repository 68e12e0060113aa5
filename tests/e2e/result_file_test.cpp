// ts.out and ondo.out as the built program leaves them, and every way of
// failing to write them.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "support/scratch.h"

namespace {

using tssim_test::readFile;
using tssim_test::runTssim;
using tssim_test::ScratchDir;

const std::string kCase = "0 100 10000 15 5 10 36 200 4 0.2 0 0.36\n";
const std::string kGolden = "pipe_n100_s10000_limit";

TEST(ResultFiles, SameCaseTwiceLeavesTheSameFiles) {
  ScratchDir dir;
  dir.write("ts.dat", kCase);
  dir.write("ondo.out", std::string(100000, 'x'));  // longer than the result: must not linger
  ASSERT_EQ(runTssim(dir.path()).status, 0);
  const std::string first = dir.read("ondo.out");
  ASSERT_EQ(runTssim(dir.path()).status, 0);
  EXPECT_EQ(dir.read("ondo.out"), first);
  EXPECT_EQ(first, readFile(tssim_test::goldenPath(kGolden, "ondo.out")));
  EXPECT_EQ(dir.read("ts.out"), readFile(tssim_test::goldenPath(kGolden, "ts.out")));
}

TEST(ResultFiles, ThousandNodesGiveAThousandAndOneLines) {
  ScratchDir dir;
  // No diffusion and a small Courant number: a stable run of N = 1000.
  dir.write("ts.dat", "0 1000 20000 15 5 10 36 200 4 0.2 0 0\n");
  const auto run = runTssim(dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string ondo = dir.read("ondo.out");
  EXPECT_EQ(std::count(ondo.begin(), ondo.end(), '\n'), 1001);
  EXPECT_EQ(std::count(ondo.begin(), ondo.end(), '\r'), 1001);
  EXPECT_EQ(ondo.find("\n\n"), std::string::npos);
}

struct FileFailure {
  const char* name;
  const char* brokenFile;  // made a directory
  bool tsOutComplete;      // ts.out written before the failure
};

void PrintTo(const FileFailure& c, std::ostream* os) {
  *os << c.name;
}

class ResultFileFailure : public testing::TestWithParam<FileFailure> {};

TEST_P(ResultFileFailure, EndsWith255AfterTheFullReport) {
  const FileFailure& f = GetParam();
  ScratchDir dir;
  dir.write("ts.dat", kCase);
  const std::string other = std::string(f.brokenFile) == "ts.out" ? "ondo.out" : "ts.out";
  dir.write(other, "earlier");
  std::filesystem::create_directory(dir.file(f.brokenFile));
  const auto run = runTssim(dir.path());
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, readFile(tssim_test::goldenPath(kGolden, "stdout.bin")));
  EXPECT_NE(run.err.find(f.brokenFile), std::string::npos) << run.err;
  if (f.tsOutComplete) {
    EXPECT_EQ(dir.read("ts.out"), readFile(tssim_test::goldenPath(kGolden, "ts.out")));
  } else {
    EXPECT_EQ(dir.read(other), "earlier");  // ondo.out untouched
    EXPECT_FALSE(dir.exists("ts.png"));
  }
}

const FileFailure kFailures[] = {
    {"TsOutIsADirectory", "ts.out", false},
    {"OndoOutIsADirectory", "ondo.out", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResultFileFailure, testing::ValuesIn(kFailures),
                         [](const auto& p) { return std::string(p.param.name); });

// Links planted at the result files' names are replaced by the files, never
// written through: what they point at stays as it was.
TEST(ResultFiles, LinksAtTheirNamesAreReplacedNotFollowed) {
  ScratchDir dir;
  dir.write("ts.dat", kCase);
  dir.write("victim", "a colleague's file");
  for (const char* name : {"ts.out", "ondo.out"}) {
    std::filesystem::create_symlink(dir.file("victim"), dir.file(name));
  }
  ASSERT_EQ(runTssim(dir.path()).status, 0);
  EXPECT_EQ(dir.read("victim"), "a colleague's file");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("ts.out")));
  EXPECT_EQ(dir.read("ts.out"), readFile(tssim_test::goldenPath(kGolden, "ts.out")));
  EXPECT_EQ(dir.read("ondo.out"), readFile(tssim_test::goldenPath(kGolden, "ondo.out")));
}

TEST(ResultFiles, ImageFailureChangesNothingElse) {
  ScratchDir dir;
  dir.write("ts.dat", kCase);
  std::filesystem::create_directory(dir.file("ts.png"));
  const auto run = runTssim(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("ts.png"), std::string::npos);
  EXPECT_EQ(dir.read("ts.out"), readFile(tssim_test::goldenPath(kGolden, "ts.out")));
}

// A run ended while it writes (here by the file size limit, at ondo.out)
// leaves the earlier pair as it was: never a new ts.out beside a cut-off
// ondo.out.
TEST(ResultFiles, ARunEndedWhileWritingLeavesTheEarlierPairWhole) {
  tssim_test::ScratchDir dir;
  dir.write("ts.dat", kCase);
  dir.write("ts.out", "earlier ts.out");
  dir.write("ondo.out", "earlier ondo.out");
  const pid_t pid = fork();
  if (pid == 0) {
    // ts.out's 80 bytes fit, ondo.out's 6 kB do not.
    const rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    execl(TSSIM_BINARY, TSSIM_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "ended with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(dir.read("ts.out"), "earlier ts.out");
  EXPECT_EQ(dir.read("ondo.out"), "earlier ondo.out");
  // The next run puts a whole pair in place.
  ASSERT_EQ(tssim_test::runTssim(dir.path()).status, 0);
  EXPECT_EQ(dir.read("ondo.out"), readFile(tssim_test::goldenPath(kGolden, "ondo.out")));
}

}  // namespace

namespace {

// Standard output a pipe nobody reads: the report's writes fail, the run
// does not.
// The run goes on to its files, and then says that the report did not
// arrive: 255, as for a file that cannot be written.
TEST(ResultFiles, AClosedStandardOutputStillGetsTheFilesWrittenAndFails) {
  tssim_test::ScratchDir dir;
  dir.write("ts.dat", kCase);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    execl(TSSIM_BINARY, TSSIM_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(dir.read("ts.out"), readFile(tssim_test::goldenPath(kGolden, "ts.out")));
}

}  // namespace

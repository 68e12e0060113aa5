// The reference runs: each case's standard output, exit status, result
// files and drawing calls, byte for byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/run_sequence.h"
#include "support/scratch.h"

namespace {

using tssim_test::goldenPath;
using tssim_test::readFile;
using tssim_test::ScratchDir;

// Checks the program against stored reference cases in two ways: through runTssim, comparing the
// output and files it leaves, and by calling app::runSequence directly, comparing the line
// segments it logs. Each name here is passed to goldenPath, and goldenHas then decides which of a
// case's optional files take part.
const char* const kGoldenCases[] = {"missing_tsdat", "n1001_limit_status1",
                                    "pipe_n100_s10000_limit", "weir_n30_s1003", "weir_n4_s11"};

bool goldenHas(const std::string& name, const std::string& file) {
  return std::ifstream(goldenPath(name, file)).good();
}

class GoldenRun : public testing::TestWithParam<const char*> {};

TEST_P(GoldenRun, MatchesByteForByte) {
  const std::string name = GetParam();
  ScratchDir dir;
  // A case with no reference ts.dat runs in an empty directory, which is how missing input is
  // covered.
  if (goldenHas(name, "ts.dat")) dir.write("ts.dat", readFile(goldenPath(name, "ts.dat")));
  const auto run = tssim_test::runTssim(dir.path());
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.out, readFile(goldenPath(name, "stdout.bin"))) << run.err;
  EXPECT_EQ(run.status, std::stoi(readFile(goldenPath(name, "status")))) << run.err;
  // A result file with no reference must not have been created, so each case also fixes which
  // files the program leaves out.
  for (const char* file : {"ts.out", "ondo.out"}) {
    if (goldenHas(name, file)) {
      EXPECT_EQ(dir.read(file), readFile(goldenPath(name, file))) << file;
    } else {
      EXPECT_FALSE(dir.exists(file)) << file;
    }
  }
  // The screen image comes only with a complete run.
  EXPECT_EQ(dir.exists("ts.png"), run.status == 0);
}

std::vector<plot::LineCall> parseDrawLog(const std::string& text) {
  std::vector<plot::LineCall> calls;
  std::istringstream in(text);
  int x1, y1, x2, y2, c;
  // Stops at the first group that is not five whole integers, so a cut-off last group is dropped
  // and leaves the list shorter.
  while (in >> x1 >> y1 >> x2 >> y2 >> c) {
    calls.push_back({static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                     static_cast<int16_t>(y2), static_cast<int16_t>(c)});
  }
  return calls;
}

TEST_P(GoldenRun, MakesTheSameDrawingCalls) {
  const std::string name = GetParam();
  ScratchDir dir;
  if (goldenHas(name, "ts.dat")) dir.write("ts.dat", readFile(goldenPath(name, "ts.dat")));
  std::vector<plot::LineCall> calls;
  {
    tssim_test::WorkingDirectory cd(dir.path());
    device::TextScreen text;
    device::MemorySink sink;
    device::Console console(text, sink);
    auto graphics = std::make_unique<device::GraphicsDevice>();
    app::SequenceOptions options;
    options.lineLog = &calls;
    options.saveImage = false;
    app::runSequence(console, *graphics, options);
  }
  const auto expected = parseDrawLog(readFile(goldenPath(name, "draw.log")));
  // Has to be fatal, because the loop below indexes expected by the length of calls.
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    ASSERT_EQ(calls[i], expected[i]) << "call " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenRun, testing::ValuesIn(kGoldenCases));

}  // namespace

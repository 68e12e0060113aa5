// Cases the model cannot run, and bad input of every kind: a clear message
// at its row, a non-zero status, no signal, and earlier results untouched.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch.h"

namespace {

using tssim_test::reportRow;
using tssim_test::runTssim;
using tssim_test::ScratchDir;
using tssim_test::screenOf;

// Feeds unusable input to the program and checks the refusal as a user sees it. Each table row
// pairs the text of a ts.dat with the exit status, screen row and message expected; one
// parameterised test writes that text beside older result files, runs the program, replays its
// output through screenOf and then confirms that the older files are unchanged. Two separate tests
// cover a ts.dat that exists by name but cannot be read, which ends with status 255 instead of 1.
struct Refusal {
  const char* name;
  std::string file;
  int status;
  int row;  // where the message stands; 0 for the unpositioned missing-file message
  const char* message;
};

// googletest calls this to print a parameter, so a case shows up by its name and not with its
// contents, which can be a megabyte long.
void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.name;
}

const std::string kMissingFile =
    "データファイル ts.dat をカレントドライブにおいて実行してください。";

// The row tells the kinds of refusal apart: 4 for counts over their limit, 14 for bad values, 20
// for cases refused later. Several entries expect the zero flow rate message although their fault
// lies elsewhere: with nan as the fifth value, reading ends there and the flow rate, the seventh,
// is still 0. GarbageBytes passes its length, 17, because the text holds a NUL that would
// otherwise cut it to 6 bytes.
const Refusal kRefusals[] = {
    {"ZeroFlowRate", "0 100 10000 15 5 10 0 200 4 0.2 0 0.36", 1, 14,
     "流量は0以外にしてください。"},
    {"FlowRateThatUnderflows", "0 100 10000 15 5 10 1e-45 200 4 0.2 0 0.36", 1, 14,
     "流量は0以外にしてください。"},
    {"ZeroPipeDiameter", "0 100 10000 15 5 10 36 200 4 0 0 0.36", 1, 14,
     "円管直径は0以外にしてください。"},
    {"ZeroWeirHeight", "1 50 1003 15 5 10 36 200 4 0 1.0 0.36", 1, 14,
     "せき高さは0以外にしてください。"},
    {"ZeroWeirWidth", "1 50 1003 15 5 10 36 200 4 0.1 0 0.36", 1, 14,
     "せき幅は0以外にしてください。"},
    {"EqualTemperatures", "0 100 10000 15 15 10 36 200 4 0.2 0 0.36", 1, 14,
     "入力温度と初期温度が同じです。"},
    {"ValueBeyondSinglePrecision", "0 100 10000 15 5 10 1e39 200 4 0.2 0 0.36", 1, 14,
     "入力値が上限3.4e38を越えています。"},
    {"MegabyteOfDigits", "0 100 10000 " + std::string(1 << 20, '7') + " 5 10 36 200 4 0.2 0 0.36",
     1, 14, "入力値が上限3.4e38を越えています。"},
    {"DerivedNumberBeyondRange", "0 100 10000 15 5 10 36 200 4 1e-30 0 0.36", 1, 14,
     "無次元数が範囲を越えています。"},
    {"EmptyFile", "", 1, 14, "流量は0以外にしてください。"},
    {"GarbageBytes", std::string("\x89PNG\r\n\0\xff\xfe garbage", 17), 1, 14,
     "流量は0以外にしてください。"},
    {"NanStopsTheReading", "0 100 10000 15 nan 10 36 200 4 0.2 0 0.36", 1, 14,
     "流量は0以外にしてください。"},
    {"InfStopsTheReading", "0 100 10000 15 5 10 inf 200 4 0.2 0 0.36", 1, 14,
     "流量は0以外にしてください。"},
    {"HexReadsAsZeroAndStopsAtTheX", "0 100 10000 0x10 5 10 36 200 4 0.2 0 0.36", 1, 14,
     "流量は0以外にしてください。"},
    {"TwoNodes", "0 2 10000 15 5 10 36 200 4 0.2 0 0.36", 1, 20, "槽分割数は3以上にしてください。"},
    {"ZeroNodes", "0 0 10000 15 5 10 36 200 4 0.2 0 0.36", 1, 20,
     "槽分割数は3以上にしてください。"},
    {"FourSteps", "0 100 4 15 5 10 36 200 4 0.2 0 0.36", 1, 20,
     "時間分割数は5以上にしてください。"},
    {"NegativeSteps", "0 100 -7 15 5 10 36 200 4 0.2 0 0.36", 1, 20,
     "時間分割数は5以上にしてください。"},
    {"EnormousNegativeSteps", "0 100 -99999999999999999999999 15 5 10 36 200 4 0.2 0 0.36", 1, 20,
     "時間分割数は5以上にしてください。"},
    {"EnormousSteps", "0 100 99999999999999999999999 15 5 10 36 200 4 0.2 0 0.36", 1, 4,
     "時間分割数が上限を越えています。"},
    {"EqualDensities", "0 100 10000 2 6.0271 10 36 200 4 0.2 0 0.36", 1, 20,
     "密度差が0のためArが0です。"},
    {"ZoneOfOneNode", "0 5 10000 15 5 10 36 200 4 0.2 0 0.36", 1, 20, "混合域が2層未満です。"},
    {"Diverges", "0 100 1000 15 5 10 36 200 4 0.2 0 0.36", 1, 20, "計算が発散しました。"},
    {"NodeCountOverTheLimit", "0 1001 10000 15 5 10 36 200 4 0.2 0 0.36", 1, 4,
     "槽分割数が上限1000を越えています。"},
};

class RefusedCase : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedCase, ShowsItsMessageAndLeavesEarlierResults) {
  const Refusal& r = GetParam();
  ScratchDir dir;
  dir.write("ts.dat", r.file);
  dir.write("ts.out", "earlier ts.out\r\n");
  dir.write("ondo.out", "earlier ondo.out\r\n");
  dir.write("ts.png", "earlier image");
  const auto run = runTssim(dir.path());
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, r.status);
  const auto screen = screenOf(run.out);
  EXPECT_EQ(reportRow(screen, r.row), r.message);
  // The message is the report's last line.
  EXPECT_EQ(screen.cursorRow(), r.row + 1);
  EXPECT_EQ(screen.cursorColumn(), 1);
  // Searches the whole output, not just the message row, so a non-finite number printed earlier in
  // the report also fails the case.
  EXPECT_EQ(run.out.find("inf"), std::string::npos);
  EXPECT_EQ(run.out.find("nan"), std::string::npos);
  EXPECT_EQ(dir.read("ts.out"), "earlier ts.out\r\n");
  EXPECT_EQ(dir.read("ondo.out"), "earlier ondo.out\r\n");
  EXPECT_EQ(dir.read("ts.png"), "earlier image");
  // The exact listing also catches a stray extra file, such as a temporary one left behind.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"ondo.out", "ts.dat", "ts.out", "ts.png"}));
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedCase, testing::ValuesIn(kRefusals),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(RefusedCase, DirectoryNamedTsDatCannotBeRead) {
  ScratchDir dir;
  // On Linux a directory can be opened for reading and fails only at the read, so a check of the
  // open alone would miss this.
  std::filesystem::create_directory(dir.file("ts.dat"));
  dir.write("ts.out", "earlier");
  const auto run = runTssim(dir.path());
  EXPECT_EQ(run.status, 255);
  // Compares raw bytes, so the output is exactly a screen clear, the message and a line end, with
  // no cursor positioning.
  EXPECT_EQ(run.out, "\033[2J" + tssim_test::cp932(kMissingFile) + "\r\n");
  EXPECT_EQ(dir.read("ts.out"), "earlier");
  EXPECT_FALSE(dir.exists("ondo.out"));
}

TEST(RefusedCase, UnreadableTsDatIsMissing) {
  ScratchDir dir;
  // A dangling link: the name is in the directory, but opening it fails.
  std::filesystem::create_symlink("/nonexistent/ts.dat", dir.file("ts.dat"));
  const auto run = runTssim(dir.path());
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(screenOf(run.out).rowText(1), tssim_test::cp932(kMissingFile));
  EXPECT_EQ(screenOf(run.out).cursorRow(), 2);
}

}  // namespace

// Reading ts.dat and showing the case, through the built program: what the
// report shows at its rows for files written in different ways.

#include <gtest/gtest.h>

#include <map>

#include "support/scratch.h"
#include "tssim/tssim.h"

namespace {

using tssim_test::cp932;
using tssim_test::reportRow;
using tssim_test::runTssim;
using tssim_test::ScratchDir;
using tssim_test::screenOf;

// The report's bytes for rows 2..17 of a case, as the lines are written.
std::string expectedReport(const std::vector<std::pair<int, std::string>>& lines) {
  std::string out = "\033[2J";
  for (const auto& [row, text] : lines) {
    out += "\033[" + std::to_string(row) + ";46H" + cp932(text) + "\r\n";
  }
  return out;
}

using ReportLines = std::vector<std::pair<int, std::string>>;

// Rows 5 to 10, which both examples share.
const ReportLines kSharedExampleRows = {
    {5, "槽内初期温度：15.000000 ℃"},   {6, "入力温度    ：5.000000 ℃"},
    {7, "送水限界温度：10.000000 ℃"},   {8, "流量        ：36.000000 m3/h"},
    {9, "槽容量      ：200.000000 m3"}, {10, "槽水深      ：4.000000 m"}};

struct ExampleCase {
  const char* name;
  const char* file;
  ReportLines before;  // rows 2 to 4
  ReportLines after;   // rows 11 to 17
};

void PrintTo(const ExampleCase& c, std::ostream* os) {
  *os << c.name;
}

class ExampleReport : public testing::TestWithParam<ExampleCase> {};

TEST_P(ExampleReport, RowsTwoToSeventeenByteForByte) {
  const ExampleCase& c = GetParam();
  ScratchDir dir;
  dir.write("ts.dat", c.file);
  const auto run = runTssim(dir.path());
  ReportLines lines = c.before;
  lines.insert(lines.end(), kSharedExampleRows.begin(), kSharedExampleRows.end());
  lines.insert(lines.end(), c.after.begin(), c.after.end());
  const std::string expected = expectedReport(lines);
  EXPECT_EQ(run.out.substr(0, expected.size()), expected);
  EXPECT_EQ(run.signal, 0);
}

const ExampleCase kExamples[] = {
    {"Pipe",
     "0 100 2000 15 5 10 36 200 4 0.2 0 0.36\n",
     {{2, "入力形状    ：円管"}, {3, "槽分割数    ：100"}, {4, "時間分割数  ：2000"}},
     {{11, "入力円管直径：0.200000 m"},
      {14, "Ar:0.016774"},
      {15, "K:50.000000"},
      {16, "L:20.000000"},
      {17, "Tlimit:0.500000"}}},
    {"Weir",
     "1 50 1003 15 5 10 36 200 4 0.1 1.0 0.36\n",
     {{2, "入力形状    ：せき・スロット"}, {3, "槽分割数    ：50"}, {4, "時間分割数  ：1003"}},
     {{11, "入力せき高さ：0.100000 m"},
      {12, "入力せき幅  ：1.000000 m"},
      {14, "Ar:0.084977"},
      {15, "K:200.000000"},
      {16, "L:40.000000"},
      {17, "Tlimit:0.500000"}}},
};

INSTANTIATE_TEST_SUITE_P(Examples, ExampleReport, testing::ValuesIn(kExamples),
                         [](const auto& p) { return std::string(p.param.name); });

struct LayoutCase {
  const char* name;
  const char* file;
  int status;
  std::map<int, std::string> rows;  // rows expected, from column 46
  std::vector<int> emptyRows;       // rows that must stay empty
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class CaseLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(CaseLayout, ShowsTheRows) {
  const LayoutCase& c = GetParam();
  ScratchDir dir;
  dir.write("ts.dat", c.file);
  const auto run = runTssim(dir.path());
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, c.status);
  const auto screen = screenOf(run.out);
  for (const auto& [row, text] : c.rows) EXPECT_EQ(reportRow(screen, row), text) << "row " << row;
  for (int row : c.emptyRows) EXPECT_EQ(screen.rowText(row), "") << "row " << row;
  EXPECT_EQ(dir.exists("ts.out"), c.status == 0);
}

const std::string kStable = "0 100 10000 15 5 10 36 200 4 0.2 0 0.36";

const LayoutCase kLayoutCases[] = {
    {"NodeCount1000Accepted",
     "0 1000 100 15 5 10 36 200 4 0.2 0 0.36",
     1,
     {{3, "槽分割数    ：1000"}, {4, "時間分割数  ：100"}, {14, "Ar:0.016774"}},
     {}},
    {"NodeCount1001Refused",
     "0 1001 10000 15 5 10 36 200 4 0.2 0 0.36",
     1,
     {{2, "入力形状    ：円管"},
      {3, "槽分割数    ：1001"},
      {4, "槽分割数が上限1000を越えています。"}},
     {5, 6, 11, 14}},
    {"NodeCount70000StaysOverTheLimit",
     "0 70000 10000 15 5 10 36 200 4 0.2 0 0.36",
     1,
     {{3, "槽分割数    ：32767"}, {4, "槽分割数が上限1000を越えています。"}},
     {5, 14}},
    {"NegativeNodeCountPassesTheLimitCheck",
     "0 -5 10000 15 5 10 36 200 4 0.2 0 0.36",
     1,
     {{3, "槽分割数    ：-5"},
      {4, "時間分割数  ：10000"},
      {17, "Tlimit:0.500000"},
      {20, "槽分割数は3以上にしてください。"}},
     {21}},
    {"EmptyFileReadsAsZero",
     "",
     1,
     {{2, "入力形状    ：円管"},
      {3, "槽分割数    ：0"},
      {4, "時間分割数  ：0"},
      {5, "槽内初期温度：0.000000 ℃"},
      {11, "入力円管直径：0.000000 m"},
      {14, "流量は0以外にしてください。"}},
     {12, 15}},
    {"CommasStopTheReading",
     "0,100,10000,15,5,10,36,200,4,0.2,0,0.36",
     1,
     {{3, "槽分割数    ：0"},
      {4, "時間分割数  ：0"},
      {5, "槽内初期温度：0.000000 ℃"},
      {14, "流量は0以外にしてください。"}},
     {}},
    {"ElevenValuesLeaveTheDiffusivityZero",
     "0 100 10000 15 5 10 36 200 4 0.2 0.36",
     0,
     {{11, "入力円管直径：0.200000 m"}, {15, "K:0.000000"}},
     {12}},
    {"OneValuePerLine",
     "0\n100\n10000\n15\n5\n10\n36\n200\n4\n0.2\n0\n0.36\n",
     0,
     {{4, "時間分割数  ：10000"}, {14, "Ar:0.016774"}, {20, "Qs:0.854"}},
     {}},
    {"CrLfAndCtrlZ",
     "0 100 10000\r\n15 5 10 36\r\n200 4 0.2 0\r\n0.36\r\n\x1a"
     "99 99 99",
     0,
     {{4, "時間分割数  ：10000"}, {15, "K:50.000000"}, {20, "Qs:0.854"}},
     {}},
    {"CtrlZEndsTheFileEarly",
     "0 100 10000 15 5\x1a 10 36 200 4 0.2 0 0.36",
     1,
     {{6, "入力温度    ：5.000000 ℃"},
      {7, "送水限界温度：0.000000 ℃"},
      {14, "流量は0以外にしてください。"}},
     {}},
    {"RealInAnIntegerPlace",
     "0 100.5 10000 15 5 10 36 200 4 0.2 0 0.36",
     1,
     {{3, "槽分割数    ：100"},
      {4, "時間分割数  ：0"},
      {5, "槽内初期温度：0.500000 ℃"},
      {6, "入力温度    ：10000.000000 ℃"}},
     {}},
    {"StepCount100000",
     "0 100 100000 15 5 10 36 200 4 0.2 0 0.36",
     0,
     {{4, "時間分割数  ：100000"}},
     {}},
    {"StepCountBeyond32Bits",
     "0 100 4294967296 15 5 10 36 200 4 0.2 0 0.36",
     1,
     {{3, "槽分割数    ：100"}, {4, "時間分割数が上限を越えています。"}},
     {5, 14}},
    {"WeirShapeOfAnyNonZeroValue",
     "65536 30 1003 15 5 10 36 200 4 0.1 1.0 0.36",
     0,
     {{2, "入力形状    ：せき・スロット"}, {12, "入力せき幅  ：1.000000 m"}},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CaseLayout, testing::ValuesIn(kLayoutCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CaseReport, OneLineAndOneValuePerLineGiveTheSameRun) {
  ScratchDir a, b;
  a.write("ts.dat", kStable + "\n");
  b.write("ts.dat", "\n\n0\n 100\t10000\n\n15 5\n10\n36 200\f4 0.2\v0\n\n0.36");
  const auto ra = runTssim(a.path());
  const auto rb = runTssim(b.path());
  EXPECT_EQ(ra.out, rb.out);
  EXPECT_EQ(a.read("ondo.out"), b.read("ondo.out"));
}

TEST(CaseReport, ArgumentsChangeNothingButHelpAndVersionRunNothing) {
  ScratchDir a, b;
  a.write("ts.dat", kStable);
  b.write("ts.dat", kStable);
  const auto plain = runTssim(a.path());
  const auto withArgs = runTssim(b.path(), {"other.dat", "-v"});
  EXPECT_EQ(plain.out, withArgs.out);
  EXPECT_EQ(plain.status, withArgs.status);
  EXPECT_EQ(a.read("ts.out"), b.read("ts.out"));
  EXPECT_EQ(a.read("ondo.out"), b.read("ondo.out"));
  EXPECT_NE(withArgs.err.find("tssim: takes no arguments: 'other.dat' is ignored"),
            std::string::npos)
      << withArgs.err;
  // --help and --version print and end: ts.dat is not read, nothing written.
  for (const char* arg : {"--help", "--version"}) {
    ScratchDir c;
    c.write("ts.dat", kStable);
    const auto run = runTssim(c.path(), {arg});
    EXPECT_EQ(run.status, 0) << arg;
    EXPECT_NE(run.out.find(std::string(arg) == "--help" ? "usage: tssim" : "tssim "),
              std::string::npos)
        << arg;
    EXPECT_EQ(c.list(), std::vector<std::string>{"ts.dat"}) << arg;
  }
}

// Each kind of reading note: tssim runs exactly what it read (its report and
// files are those of the same values written plainly) and then tells, on
// standard error, where the file said something else.
TEST(CaseReport, ReadingNotesGoToStandardErrorAndChangeNothing) {
  const struct {
    const char* file;
    const char* note;  // on standard error; empty for none
  } cases[] = {
      {"0 100 10000 15 5 10 36 200 4 0.2 0 0.36\n", ""},
      {"0 100 10000 15 5 10 36 200 4 0.2 0 0,36\n",
       "ts.dat:1:36: diffusivity: '0,36' read as 0 (',' is not a decimal point: write 0.36)\n"},
      {"0 100 10000 15 5 10 36 200 4\n0.2 0.36\n",
       "ts.dat:3:1: diffusivity: left 0, as is every field after it: the file ends after 11 "
       "values\n"},
      {"0 100 10000 15 5 10 36m3/h 200 4 0.2 0 0.36\n",
       "ts.dat:1:21: flow_rate: '36m3/h' read as 36 ('m3/h' after it is not read: the file "
       "holds numbers alone)\n"
       "ts.dat:1:23: tank_volume: left 0, as are water_depth, inlet_size and weir_width: "
       "reading stopped at 'm3/h', which is not a number\n"},
      {"0 100.5 10000 15 5 10 36 200 4 0.2 0 0.36\n",
       "ts.dat:1:3: nodes: '100.5' read as 100 (an integer field is read up to the '.')\n"},
      {"0 100 10000 15 5 10 36 200 4 0.2 0 0.36 and more\n",
       "ts.dat:1:41: 'and' after the twelfth value is not read\n"},
  };
  for (const auto& k : cases) {
    ScratchDir noted, plain;
    noted.write("ts.dat", k.file);
    plain.write("ts.dat", tssim::caseFileText(tssim::readCase(k.file).values) + "\n");
    const auto a = runTssim(noted.path());
    const auto b = runTssim(plain.path());
    EXPECT_EQ(a.out, b.out) << k.file;
    EXPECT_EQ(a.status, b.status) << k.file;
    if (b.status == 0) {
      EXPECT_EQ(noted.read("ts.out"), plain.read("ts.out")) << k.file;
    }
    EXPECT_EQ(b.err, "") << k.file;
    if (k.note[0] == '\0') {
      EXPECT_EQ(a.err, "") << k.file;
    } else {
      EXPECT_EQ(a.err.rfind(k.note, 0), 0u) << k.file << "\n" << a.err;
    }
  }
}

}  // namespace

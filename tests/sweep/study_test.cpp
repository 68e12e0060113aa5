// Expanding a study: the value forms, the study file and its errors.

#include "study/study/study.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/scratch.h"
#include "study/study/value_forms.h"

namespace {

using sweep::StudyError;

// The forms are computed while the table is built, so an exception from one of them ends the test
// before a single row is compared.
TEST(ValueForms, EachFormGivesItsValues) {
  struct Row {
    const char* form;
    std::vector<double> got;
    std::vector<double> expected;
  };
  // A count of 1 gives the first bound alone, as there is no interval to divide. The log row
  // multiplies by (1 / 0.01)^(1/2) = 10 per value. "step stops short" sits on the edge of the
  // rounding rule: a fourth value, 1.2, would lie half a step past 1, and it is not expected.
  const Row rows[] = {
      {"count", sweep::linearValues(18, 72, 4), {18, 36, 54, 72}},
      {"count 1", sweep::linearValues(5, 9, 1), {5}},
      {"log", sweep::logValues(0.01, 1, 3), {0.01, 0.1, 1}},
      {"log 1", sweep::logValues(2, 8, 1), {2}},
      {"step", sweep::stepValues(0, 1, 0.25), {0, 0.25, 0.5, 0.75, 1}},
      // 0.1 * 3 is 0.30000000000000004: reached within half a step.
      {"step past to by rounding", sweep::stepValues(0, 0.3, 0.1), {0, 0.1, 0.2, 0.1 * 3}},
      {"step downward", sweep::stepValues(1, 0, -0.5), {1, 0.5, 0}},
      {"step stops short", sweep::stepValues(0, 1, 0.4), {0, 0.4, 0.8}},
  };
  for (const Row& row : rows) {
    // This has to stop the test: the loop below indexes expected by the size of got, so a longer
    // got would read past its end.
    ASSERT_EQ(row.got.size(), row.expected.size()) << row.form;
    for (size_t i = 0; i < row.got.size(); ++i) {
      // The tolerance is relative, a few units in the last place of a double. For an expected 0 it
      // is 0 too, so the starting and ending zeros must be exact.
      EXPECT_NEAR(row.got[i], row.expected[i], 1e-15 * std::fabs(row.expected[i])) << row.form;
    }
  }
  EXPECT_EQ(sweep::integerStepValues(50, 200, 50), (std::vector<int64_t>{50, 100, 150, 200}));
  // The next value, -2, would lie 3 past the bound, more than half of the step of 4, so the list
  // ends at 2.
  EXPECT_EQ(sweep::integerStepValues(10, 1, -4), (std::vector<int64_t>{10, 6, 2}));
  // The last value may pass the bound: 12 is 1 beyond 11, less than half of the step of 3, so it
  // is kept.
  EXPECT_EQ(sweep::integerStepValues(0, 11, 3), (std::vector<int64_t>{0, 3, 6, 9, 12}));
  // Rounded once to single precision from the double, then its shortest text.
  EXPECT_EQ(sweep::realText(0.1), "0.1");
  // Eight digits are needed here: 0.3333333 would read back as the neighbouring float, about
  // 0.33333331.
  EXPECT_EQ(sweep::realText(1.0 / 3), "0.33333334");
  EXPECT_EQ(sweep::realText(1e-5), "1e-05");
}

// The arguments are K, L, N, the diffusion bound and the Courant bound, and the result is the
// larger of the two step counts they ask for. The comparisons are exact, so a result rounded up by
// one step too many fails.
TEST(ValueForms, StepsForStabilityMeetBothBounds) {
  // The example: K = 50, L = 20, N = 100: K N^2 / (S L^2) <= 0.125 needs
  // S >= 10000, and N / S <= 0.1 needs S >= 1000.
  EXPECT_EQ(sweep::stepsForStability(50, 20, 100, 0.125, 0.1), 10000);
  // Without diffusion the Courant bound decides.
  EXPECT_EQ(sweep::stepsForStability(0, 20, 100, 0.125, 0.1), 1000);
  // The bound now decides by its own value: 100 / 0.01 = 10000.
  EXPECT_EQ(sweep::stepsForStability(0, 20, 100, 0.125, 0.01), 10000);
  // The Courant bound alone would be met by 3 / 10, less than one step, so the lower limit
  // decides.
  EXPECT_EQ(sweep::stepsForStability(0, 20, 3, 0.125, 10), 5);  // at least 5
  // Diffusion needs steps by the square of the nodes: 50 * 200^2 / (20^2 * 0.125) = 40000, against
  // 2000 for the Courant bound.
  EXPECT_EQ(sweep::stepsForStability(50, 20, 200, 0.125, 0.1), 40000);
}

// GoogleTest builds a new fixture object for each test, so files written by one test are not
// shared through dir_ with another.
class StudyFile : public testing::Test {
 protected:
  // Writes the text into the scratch folder and loads it from there, so the study goes through the
  // real file path. A second call with the same name in one test replaces the earlier file; case
  // tables are given a .csv name.
  sweep::Study load(const std::string& text, const std::string& name = "study.toml") {
    dir_.write(name, text);
    return sweep::loadStudy(dir_.file(name));
  }
  // Returns the message of the StudyError that loading throws. Another type of exception is not
  // caught and fails the test.
  std::string error(const std::string& text, const std::string& name = "study.toml") {
    try {
      load(text, name);
    } catch (const StudyError& e) {
      return e.what();
    }
    // Returned when the load succeeds, so that a search for the expected message finds nothing and
    // the calling check fails.
    return "no error";
  }
  tssim_test::ScratchDir dir_;
};

constexpr const char* kBase = R"([base]
inlet_shape = 0
nodes = 100
steps = 10000
initial_temp = 15.0
inlet_temp = 5.0
supply_limit_temp = 10.0
flow_rate = 36.0
tank_volume = 200.0
water_depth = 4.0
inlet_size = 0.2
weir_width = 0.0
diffusivity = 0.36
)";

TEST_F(StudyFile, FullFactorialInFileOrderTheLastFastest) {
  // The title goes in front of kBase because a TOML key written after the [base] header would
  // belong to that table.
  const sweep::Study s = load(std::string("title = \"t\"\n") + kBase + R"(
[vary]
inlet_size = [0.1, 0.15, 0.2, 0.3]
flow_rate = { from = 18.0, to = 72.0, count = 4 }
)");
  ASSERT_EQ(s.caseCount(), 16);
  EXPECT_EQ(s.title(), "t");
  ASSERT_EQ(s.axes().size(), 2u);
  EXPECT_EQ(s.axes()[0].name, "inlet_size");  // before flow_rate, though it sorts after
  // Base values keep the spelling of the file, such as 15.0, while the values computed from the
  // range appear in their shortest form, 18 and not 18.0.
  EXPECT_EQ(s.caseText(1), "0 100 10000 15.0 5.0 10.0 18 200.0 4.0 0.1 0.0 0.36\n");
  EXPECT_EQ(s.caseText(2), "0 100 10000 15.0 5.0 10.0 36 200.0 4.0 0.1 0.0 0.36\n");
  EXPECT_EQ(s.caseText(16), "0 100 10000 15.0 5.0 10.0 72 200.0 4.0 0.3 0.0 0.36\n");
  // Levels count from 0 while cases count from 1: case 6 has index 5 = 1 * 4 + 1, the second
  // inlet_size and the second flow_rate.
  EXPECT_EQ(s.levelsOf(6), (std::vector<int>{1, 1}));
}

TEST_F(StudyFile, RealsAreRoundedOnceFromTheirOwnText) {
  // 1 + 2^-24 + 2^-60 rounds up to single precision; through a double it
  // would round to 1.
  const std::string text =
      "1.00000005960464477539062500000000000000000000000000000000000000000000000001";
  std::string base = kBase;
  base.replace(base.find("diffusivity = 0.36"), 18, "diffusivity = " + text);
  // The underscore is TOML's digit separator; it must be gone from the case text, or reading the
  // case back would not give 1000.5.
  const sweep::Study s = load(base + "[vary]\nflow_rate = [1_000.5, 36]\n");
  const tssim::Case c = tssim::readCase(s.caseText(1)).values;
  // The expected value is the next float above 1. The text lies just over halfway between the two,
  // and only its last digit tips it upward; a double drops that digit, and the tie then goes to
  // the even neighbour, 1.
  EXPECT_EQ(c.diffusivity, 1.00000012f);
  EXPECT_EQ(c.flowRate, 1000.5f);
}

// The step count is worked out per case, after the varied values are set: doubling the nodes from
// 100 to 200 takes four times the steps, as in the direct test of stepsForStability.
TEST_F(StudyFile, StepsFromTheStabilityOfEachCase) {
  std::string base = kBase;
  base.replace(base.find("steps = 10000"), 13, "steps = { stability = 0.125 }");
  const sweep::Study s = load(base + "[vary]\nnodes = [100, 200]\n");
  EXPECT_EQ(tssim::readCase(s.caseText(1)).values.stepCount, 10000);
  EXPECT_EQ(tssim::readCase(s.caseText(2)).values.stepCount, 40000);
}

// charge_hours in place of flow_rate, in [base], [vary] or a table: each
// case's flow is its tank volume as read over the hours, rounded once to
// float; the case is its twelve values still.
TEST_F(StudyFile, ChargeHoursGiveEachCaseTheFlowOfItsVolume) {
  std::string base = kBase;
  base.replace(base.find("flow_rate = 36.0"), 16, "charge_hours = 8.0");
  // Both varied names also stand in [base], and the varied value takes the place of the base one.
  // The volume is listed first, so the hours change fastest: cases 1 to 3 hold 1000 and cases 4 to
  // 6 hold 3000.
  const sweep::Study s =
      load(base + "[vary]\ntank_volume = [1000.0, 3000.0]\ncharge_hours = [7.0, 8.0, 40.0]\n");
  ASSERT_EQ(s.caseCount(), 6);
  EXPECT_TRUE(s.usesChargeHours());
  ASSERT_EQ(s.axes()[1].name, "charge_hours");
  EXPECT_EQ(s.axes()[1].unit(), "h");
  const struct {
    int64_t number;
    float volume;
    double hours;
  } expected[] = {{1, 1000, 7}, {2, 1000, 8}, {3, 1000, 40}, {4, 3000, 7}, {6, 3000, 40}};
  for (const auto& e : expected) {
    const tssim::Case c = tssim::readCase(s.caseText(e.number)).values;
    EXPECT_EQ(c.tankVolume, e.volume);
    // The expectation repeats the order of the arithmetic: the volume is already a float, the
    // division is done in double, and the quotient is rounded once. Dividing in float could differ
    // in the last bit, which this exact comparison would show.
    EXPECT_EQ(c.flowRate, static_cast<float>(static_cast<double>(e.volume) / e.hours))
        << e.number;
  }
  // In [base] alone; with the flow given as well, or varied beside, refused.
  const sweep::Study fixed = load(base);
  // 200 / 8 = 25, from the tank volume and the hours in [base].
  EXPECT_EQ(tssim::readCase(fixed.caseText(1)).values.flowRate, 25.0f);
  EXPECT_NE(error(std::string(kBase) + "[vary]\ncharge_hours = [6.0]\n").find(
                "give flow_rate or charge_hours, not both"),
            std::string::npos);
  EXPECT_NE(error(base + "[vary]\nflow_rate = [36.0]\n").find("flow_rate is varied beside"),
            std::string::npos);
  // Zero hours would put a zero in the divisor of the flow, so the list is refused even though its
  // other value is usable.
  EXPECT_NE(error(base + "[vary]\ncharge_hours = [0.0, 8.0]\n").find("hours above 0"),
            std::string::npos);
  EXPECT_FALSE(load(std::string(kBase)).usesChargeHours());
  // A table's charge_hours column, in place of its flow's.
  const sweep::Study table = load(
      "inlet_shape,nodes,steps,initial_temp,inlet_temp,supply_limit_temp,charge_hours,"
      "tank_volume,water_depth,inlet_size,weir_width,diffusivity\n"
      "0,100,10000,15,5,10,6,3000,4,0.2,0,0.36\n",
      "t.csv");
  EXPECT_TRUE(table.usesChargeHours());
  EXPECT_EQ(tssim::readCase(table.caseText(1)).values.flowRate, 500.0f);
}

TEST_F(StudyFile, BaseFromACaseFileAndTheCsvTable) {
  dir_.write("ts.dat", "0 100 10000 15 5 10 36 200 4 0.2 0 0.36\n");
  const sweep::Study fromFile = load("[base]\nfile = \"ts.dat\"\n[vary]\nnodes = [50, 100]\n");
  ASSERT_EQ(fromFile.caseCount(), 2);
  EXPECT_EQ(fromFile.caseText(2), "0 100 10000 15 5 10 36 200 4 0.2 0 0.36\n");
  // The columns stand in another order than in a case file, so they must be matched by name. The
  // CRLF line ends and the quoted "50" must leave no trace in the values.
  const sweep::Study table = load(
      "nodes,inlet_shape,steps,initial_temp,inlet_temp,supply_limit_temp,flow_rate,tank_volume,"
      "water_depth,inlet_size,weir_width,diffusivity\r\n"
      "100,0,10000,15,5,10,36,200,4,0.2,0,0.36\r\n\"50\",0,10000,15,5,10,36,200,4,0.2,0,0.36\r\n",
      "cases.csv");
  ASSERT_EQ(table.caseCount(), 2);
  EXPECT_EQ(table.caseText(1), fromFile.caseText(2));
  // The fingerprint follows the cases and not the way they were written: a table and a [vary] list
  // giving 100 and then 50 nodes agree. The next check shows that the order of the cases counts,
  // as 50 and then 100 gives another fingerprint.
  EXPECT_EQ(table.fingerprint(),
            load("[base]\nfile = \"ts.dat\"\n[vary]\nnodes = [100, 50]\n").fingerprint());
  EXPECT_NE(table.fingerprint(), fromFile.fingerprint());
}

TEST_F(StudyFile, BadInputIsRefusedWithItsPlace) {
  const std::string vary = std::string(kBase) + "[vary]\n";
  struct Row {
    std::string text;
    std::string where;  // "LINE:COLUMN"
    std::string what;
  };
  std::string missing = kBase;
  // diffusivity is the last entry of kBase, so erasing from its name to the end removes nothing
  // else.
  missing.erase(missing.find("diffusivity"));
  // Places point at the offending value where there is one: column 41 is the 0 of "count = 0". For
  // the limit on cases, a single range that is too long is placed at that range, whereas 3 *
  // 400000 = 1200000 is too many only as a product and is placed at the [vary] header. The last
  // row leaves the wording open and checks just the place.
  const Row rows[] = {
      {"[base]\nnodez = 3\n", "2:1", "unknown name 'nodez'"},
      {missing, "1:1", "the base value 'diffusivity' is missing"},
      {vary + "nodes = [1.5]\n", "15:10", "nodes must be an integer"},
      {vary + "flow_rate = \"fast\"\n", "15:13", "a value to vary is a list"},
      {vary + "flow_rate = []\n", "15:13", "an empty list"},
      {vary + "flow_rate = { from = 1, to = 2, count = 0 }\n", "15:41", "count below 1"},
      {vary + "flow_rate = { from = 1, to = 2, step = 0 }\n", "15:40", "a step of 0"},
      {vary + "flow_rate = { from = 1, to = 2, step = -1 }\n", "15:40", "of the wrong sign"},
      {vary + "flow_rate = { from = -1, to = 2, count = 3, scale = \"log\" }\n", "15:13",
       "a log scale through zero"},
      {vary + "flow_rate = [inf]\n", "15:14", "flow_rate is not finite"},
      {vary + "nodes = { from = 1, to = 2, count = 2 }\n", "15:9",
       "nodes takes a list of integers"},
      {vary + "flow_rate = { from = 1, to = 2000000, step = 1 }\n", "15:13",
       "more than 1000000 cases"},
      {vary + "flow_rate = [1, 2, 3]\nnodes = { from = 1, to = 400000, step = 1 }\n", "14:1",
       "more than 1000000 cases"},
      {"[base\n", "1:6", ""},
  };
  for (const Row& row : rows) {
    const std::string e = error(row.text);
    // Searching backwards from position 0 can match only at the start, so the message must begin
    // with the file and the place.
    EXPECT_EQ(e.rfind(dir_.file("study.toml") + ":" + row.where + ": ", 0), 0u) << e;
    EXPECT_NE(e.find(row.what), std::string::npos) << e;
  }
  // Of the missing columns, the message names the first in the order of a case, and places it at
  // the header row.
  const std::string csv = error("nodes,steps\n1,2\n", "cases.csv");
  EXPECT_NE(csv.find("cases.csv:1:1: the name 'inlet_shape' is missing"), std::string::npos) << csv;
}

}  // namespace

namespace {

constexpr const char* kHeader =
    "inlet_shape,nodes,steps,initial_temp,inlet_temp,supply_limit_temp,flow_rate,tank_volume,"
    "water_depth,inlet_size,weir_width,diffusivity";
constexpr const char* kRow = "0,100,10000,15,5,10,36,200,4,0.2,0,0.36";

// Replaces every comma, which suits kHeader and kRow because they hold no quoted fields or decimal
// commas.
std::string with(const char* text, char separator) {
  std::string out = text;
  for (char& c : out) {
    if (c == ',') c = separator;
  }
  return out;
}

TEST_F(StudyFile, CaseTablesAsSpreadsheetsSaveThem) {
  const std::string plain = load(std::string(kHeader) + "\n" + kRow + "\n", "a.csv").caseText(1);
  // A byte-order mark, semicolons, tabs: the same case, and the separator told.
  const struct {
    std::string text;
    const char* remark;
  } forms[] = {
      {"\xEF\xBB\xBF" + std::string(kHeader) + "\n" + kRow + "\n", ""},
      {with(kHeader, ';') + "\n" + with(kRow, ';') + "\n", "';'"},
      {with(kHeader, '\t') + "\n" + with(kRow, '\t') + "\n", "tabs"},
  };
  for (const auto& f : forms) {
    const sweep::Study s = load(f.text, "b.csv");
    EXPECT_EQ(s.caseText(1), plain) << f.remark;
    // An empty remark marks the comma form, which must load without telling its separator.
    if (f.remark[0] == '\0') {
      EXPECT_TRUE(s.remarks().empty());
    } else {
      ASSERT_EQ(s.remarks().size(), 1u);
      EXPECT_NE(s.remarks()[0].find(f.remark), std::string::npos);
    }
  }
  // An unknown column names the known ones; every bad row is told.
  EXPECT_NE(error(std::string(kHeader) + ",comment\n", "c.csv")
                .find("unknown name 'comment' (the names are inlet_shape, nodes, steps,"),
            std::string::npos);
  // The good row between the bad ones checks that reading goes on past an error and that line
  // numbers stay true. The short row is reported as a whole, at column 1, since its fields cannot
  // be matched to the columns.
  const std::string bad =
      error(std::string(kHeader) + "\nx,100,10000,15,5,10,36,200,4,0.2,0,0.36\n" + kRow +
                "\n0,1.5,10000,15,5,10,36,200,4,0.2,0,0.36\n0,1,2\n",
            "d.csv");
  EXPECT_NE(bad.find("d.csv:2:1: inlet_shape takes an integer, not 'x'"), std::string::npos) << bad;
  EXPECT_NE(bad.find("d.csv:4:3: nodes takes an integer, not '1.5'"), std::string::npos) << bad;
  EXPECT_NE(bad.find("d.csv:5:1: a row of 3 fields, not 12"), std::string::npos) << bad;
  // Beyond twenty, a count.
  std::string many = std::string(kHeader) + "\n";
  // Twenty of the 25 bad rows are told one by one, which leaves the 5 in the closing count.
  for (int i = 0; i < 25; ++i) many += "x,100,10000,15,5,10,36,200,4,0.2,0,0.36\n";
  EXPECT_NE(error(many, "e.csv").find("e.csv: and 5 more rows like these"), std::string::npos);
}

TEST_F(StudyFile, ALabelColumnIsFreeTextOfEachCase) {
  // The labels cover a comma inside quotes, doubled quotes standing for one, a letter outside
  // ASCII and an empty field, which is a valid label.
  const sweep::Study s = load("label," + std::string(kHeader) + "\n\"tank A, north\"," + kRow +
                                  "\n\"Behälter \"\"B\"\"\"," + kRow + "\n," + kRow + "\n",
                              "l.csv");
  ASSERT_EQ(s.caseCount(), 3);
  EXPECT_EQ(s.labelOf(1), "tank A, north");
  EXPECT_EQ(s.labelOf(2), "Behälter \"B\"");
  EXPECT_EQ(s.labelOf(3), "");
  // The label stays out of the case text: the first two cases differ in nothing else, so their
  // texts are equal.
  EXPECT_EQ(s.caseText(1), s.caseText(2));
  // A row without its label is a row of too few fields.
  EXPECT_NE(error("label," + std::string(kHeader) + "\n" + kRow + "\n", "m.csv")
                .find("m.csv:2:1: a row of 12 fields, not 13"),
            std::string::npos);
}

TEST_F(StudyFile, ABaseFileWithReadingNotesCarriesThem) {
  // The decimal comma in a case file does not stop the load: the value is read as 0, up to the
  // comma, and the study carries a note with the place, here column 36 where the twelfth value
  // begins.
  dir_.write("ts.dat", "0 100 10000 15 5 10 36 200 4 0.2 0 0,36\n");
  const sweep::Study s = load("[base]\nfile = \"ts.dat\"\n");
  ASSERT_EQ(s.readingNotes().size(), 1u);
  EXPECT_NE(s.readingNotes()[0].find("ts.dat:1:36: diffusivity: '0,36' read as 0"),
            std::string::npos)
      << s.readingNotes()[0];
  // Loading again after the file is corrected gives no notes, so they belong to the study that was
  // loaded and do not build up between loads.
  dir_.write("ts.dat", "0 100 10000 15 5 10 36 200 4 0.2 0 0.36\n");
  EXPECT_TRUE(load("[base]\nfile = \"ts.dat\"\n").readingNotes().empty());
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>

#include "case/case_reader.h"
#include "case/derivation.h"
#include "case/number_scanner.h"

namespace {

using tssim::Case;
using tssim::detail::StringSource;

Case read(const std::string& text, tssim::detail::CaseReadNotes* notes = nullptr) {
  StringSource in(text);
  Case p;
  auto n = tssim::detail::readCaseFields(in, p);
  if (notes != nullptr) *notes = n;
  return p;
}

TEST(NumberScanner, RealsAreDecimalNumbersOnly) {
  struct Row {
    const char* text;
    bool ok;
    float value;
    const char* rest;  // what the next conversion sees
  };
  const Row cases[] = {
      {"  12.5e1x", true, 125.0f, "x"},
      {"-.5 7", true, -0.5f, " 7"},
      {"+3.", true, 3.0f, ""},
      {"1e", true, 1.0f, "e"},
      {"1e+", true, 1.0f, "e+"},
      {"2E-1,", true, 0.2f, ","},
      {"nan", false, 0, "nan"},
      {"inf", false, 0, "inf"},
      {"-inf", false, 0, "-inf"},
      {"0x10", true, 0.0f, "x10"},
      {"-", false, 0, "-"},
      {"+.x", false, 0, "+.x"},
      {".", false, 0, "."},
      {"", false, 0, ""},
      {"1e39", true, INFINITY, ""},
      {"123456.7", true, 123456.703125f, ""},
      {"0.1", true, 0.1f, ""},
      // Rounded once to single precision: 1 + 2^-24 + 2^-60 rounds up, which a
      // detour through double would round to 1.
      {"1.00000005960464477539062500000000000000000000000000000000000000000000000001", true,
       1.00000012f, ""},
  };
  for (const Row& c : cases) {
    StringSource in(c.text);
    float v = 0;
    EXPECT_EQ(tssim::detail::scanReal(in, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    std::string rest;
    while (in.peek() != tssim::detail::CharSource::kEnd) {
      rest.push_back(static_cast<char>(in.peek()));
      in.advance();
    }
    // A failed conversion consumes only the white space before it.
    EXPECT_EQ(rest, c.rest) << c.text;
  }
}

TEST(NumberScanner, IntegersSaturateInsteadOfWrapping) {
  StringSource in("-12 +7 99999999999999999999999 -99999999999999999999999 3.5 -x");
  int64_t v = 0;
  ASSERT_TRUE(tssim::detail::scanInteger(in, v));
  EXPECT_EQ(v, -12);
  ASSERT_TRUE(tssim::detail::scanInteger(in, v));
  EXPECT_EQ(v, 7);
  ASSERT_TRUE(tssim::detail::scanInteger(in, v));
  EXPECT_EQ(v, tssim::detail::kIntegerSaturation);
  ASSERT_TRUE(tssim::detail::scanInteger(in, v));
  EXPECT_EQ(v, -tssim::detail::kIntegerSaturation);
  ASSERT_TRUE(tssim::detail::scanInteger(in, v));
  EXPECT_EQ(v, 3);
  EXPECT_FALSE(tssim::detail::scanInteger(in, v));  // ".5": left for the next conversion
  EXPECT_EQ(in.peek(), '.');
}

TEST(CaseFile, TheGroupsAndTheirFailures) {
  const Case full = read("1 50 1003 15 5 10 36 200 4 0.1 1.0 0.36 garbage after");
  EXPECT_EQ(full.inletShape, 1);
  EXPECT_EQ(full.nodeCount, 50);
  EXPECT_EQ(full.stepCount, 1003);
  EXPECT_EQ(full.weirWidth, 1.0f);
  EXPECT_EQ(full.diffusivity, 0.36f);

  // A failed conversion leaves its field and the rest of its group zero; the
  // next group starts at the same place.
  const Case stopped = read("0 100 x 15 5 10 36");
  EXPECT_EQ(stopped.nodeCount, 100);
  EXPECT_EQ(stopped.stepCount, 0);
  EXPECT_EQ(stopped.initialTemp, 0.0f);

  const Case realInIntegerPlace = read("0 100.5 10000 15 5 10 36 200 4 0.2 0 0.36");
  EXPECT_EQ(realInIntegerPlace.nodeCount, 100);
  EXPECT_EQ(realInIntegerPlace.stepCount, 0);
  EXPECT_EQ(realInIntegerPlace.initialTemp, 0.5f);
  EXPECT_EQ(realInIntegerPlace.inletTemp, 10000.0f);
  EXPECT_EQ(realInIntegerPlace.diffusivity, 0.2f);

  const Case eleven = read("0 100 10000 15 5 10 36 200 4 0.2 0.36");
  EXPECT_EQ(eleven.weirWidth, 0.36f);
  EXPECT_EQ(eleven.diffusivity, 0.0f);

  const Case crlf = read("0 100 10000\r\n15 5 10 36\r\n200 4 0.2 0\r\n0.3\r6\x1a 7");
  EXPECT_EQ(crlf.diffusivity, 0.36f);  // CR bytes vanish, even inside a number

  const Case wide = read("70000 -70000 5");
  EXPECT_EQ(wide.inletShape, 32767);
  EXPECT_EQ(wide.nodeCount, -32768);

  tssim::detail::CaseReadNotes notes;
  EXPECT_EQ(read("0 10 2147483648", &notes).stepCount, INT32_MAX);
  EXPECT_TRUE(notes.stepCountTooLarge);
  EXPECT_EQ(read("0 10 -2147483649", &notes).stepCount, INT32_MIN);
  EXPECT_FALSE(notes.stepCountTooLarge);
}

TEST(WaterDensity, SinglePrecisionValues) {
  const std::pair<double, float> cases[] = {{0, 0.999868f},    {4, 0.9999999f},  {10, 0.9997279f},
                                            {15, 0.99912554f}, {20, 0.9982272f}, {50, 0.9880876f},
                                            {100, 0.9503299f}};
  for (const auto& [t, rho] : cases) EXPECT_EQ(tssim::detail::waterDensity(t), rho) << t;
}

Case caseOf(const std::string& text) {
  return read(text);
}

TEST(DerivedNumbers, PipeExample) {
  const Case c = caseOf("0 100 2000 15 5 10 36 200 4 0.2 0 0.36");
  const tssim::Derivation d = tssim::derive(c);
  ASSERT_FALSE(d.refusal);
  EXPECT_EQ(d.numbers.Ar, 0.016773773f);
  EXPECT_EQ(d.numbers.K, 50.0f);
  EXPECT_EQ(d.numbers.L, 20.0f);
  EXPECT_EQ(d.numbers.Tlimit, 0.5f);
  EXPECT_EQ(d.grid.snapshotInterval, 400);
  EXPECT_EQ(d.grid.nodeHeights[0], 1.0f);
  EXPECT_EQ(d.grid.nodeHeights[1], 0.99f);
  EXPECT_EQ(d.grid.nodeHeights[2], 0.98f);
  EXPECT_EQ(d.grid.nodeHeights[100], 0.0f);
  EXPECT_EQ(d.grid.nodeHeights[101], 0.0f);  // beyond N: not written
}

TEST(DerivedNumbers, WeirExample) {
  const Case c = caseOf("1 50 1003 15 5 10 36 200 4 0.1 1.0 0.36");
  const tssim::Derivation d = tssim::derive(c);
  ASSERT_FALSE(d.refusal);
  EXPECT_EQ(d.numbers.Ar, 0.08497696f);
  EXPECT_EQ(d.numbers.K, 200.0f);
  EXPECT_EQ(d.numbers.L, 40.0f);
  EXPECT_EQ(d.numbers.Tlimit, 0.5f);
  EXPECT_EQ(d.grid.snapshotInterval, 200);
}

TEST(DerivedNumbers, EdgeCases) {
  const tssim::Derivation warmer = tssim::derive(caseOf("0 100 2000 5 15 10 36 200 4 0.2 0 0.36"));
  const tssim::Derivation colder = tssim::derive(caseOf("0 100 2000 15 5 10 36 200 4 0.2 0 0.36"));
  ASSERT_FALSE(warmer.refusal);
  ASSERT_FALSE(colder.refusal);
  EXPECT_GT(warmer.numbers.Ar, 0);
  EXPECT_GT(colder.numbers.Ar, 0);

  tssim::Derivation d = tssim::derive(caseOf("0 3 2000 15 5 15 36 0 0 0.2 7 0"));
  ASSERT_FALSE(d.refusal);
  EXPECT_EQ(d.numbers.Tlimit, 0.0f);
  EXPECT_EQ(d.numbers.K, 0.0f);
  EXPECT_EQ(d.numbers.L, 0.0f);
  tssim::detail::deriveGrid(caseOf("0 3 -7"), d.grid);
  EXPECT_EQ(d.grid.nodeHeights[1], 0.6666667f);
  EXPECT_EQ(d.grid.nodeHeights[2], 0.33333334f);
  EXPECT_EQ(d.grid.snapshotInterval, -1);

  // A pipe's weir width has no influence, whatever it holds.
  const tssim::Derivation a = tssim::derive(caseOf("0 100 2000 15 5 10 36 200 4 0.2 0 0.36"));
  const tssim::Derivation b = tssim::derive(caseOf("0 100 2000 15 5 10 36 200 4 0.2 1e39 0.36"));
  EXPECT_EQ(a.numbers, b.numbers);

  using R = tssim::Reason;
  const std::pair<const char*, R> faults[] = {
      {"0 100 2000 15 5 10 0 200 4 0.2 0 0.36", R::kZeroFlowRate},
      {"0 100 2000 15 5 10 36 200 4 0 0 0.36", R::kZeroPipeDiameter},
      {"1 100 2000 15 5 10 36 200 4 0 1 0.36", R::kZeroWeirHeight},
      {"1 100 2000 15 5 10 36 200 4 0.1 0 0.36", R::kZeroWeirWidth},
      {"0 100 2000 15 15 10 36 200 4 0.2 0 0.36", R::kEqualTemperatures},
      {"0 100 2000 15 5 1e39 36 200 4 0.2 0 0.36", R::kValueOutOfRange},
      {"0 100 2000 15 5 10 36 200 4 1e-30 0 0.36", R::kDerivedOutOfRange},
  };
  for (const auto& [text, reason] : faults) {
    tssim::DerivedNumbers untouched;
    EXPECT_EQ(tssim::detail::deriveNumbers(caseOf(text), untouched), reason) << text;
    EXPECT_EQ(untouched, tssim::DerivedNumbers{});
  }
}

}  // namespace

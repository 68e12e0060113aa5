// The timed tables' rules: times in their three forms, the faults each
// refused with its place, the second pass equal to the first.

#include "operate_app/timed_csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "support/scratch.h"

namespace {

using operate_app::InputError;
using operate_app::TimedRow;
using operate_app::TimedTable;
using operate_app::TimedTableLayout;

// The flag beside each name tells whether a table must have that column: one without load_kW is
// refused, one without ambient_temp_C is read. The order here sets the indexes in a row's values
// and in the shape's present, whatever order the file's header has: load_kW is 0, ambient_temp_C
// is 1.
TimedTableLayout layout() {
  TimedTableLayout s;
  s.columns = {{"load_kW", true}, {"ambient_temp_C", false}};
  return s;
}

// Reads from where the table stands to its end, so a caller wanting the rows again must call
// rewind() first.
std::vector<TimedRow> rows(TimedTable& t) {
  std::vector<TimedRow> out;
  for (TimedRow r; t.next(r);) out.push_back(r);
  return out;
}

// The text must fit layout(), load_kW included. A refused text throws InputError out of here, and
// the calling test fails.
std::vector<double> times(const std::string& text) {
  TimedTable t = TimedTable::fromText("t.csv", text, layout());
  std::vector<double> out;
  for (const TimedRow& r : rows(t)) out.push_back(r.timeH);
  return out;
}

TEST(TimedTable, TimesInEachForm) {
  struct Case {
    const char* text;
    std::vector<double> hours;
  };
  // Hours count from the first row. In the October case the offsets put the rows at 00:30, 01:30
  // and 02:00 UTC, hence 0, 1 and 1.5, though the second row repeats the first's clock time and
  // the third's is earlier. The fraction case is 0.36 s / 3600 = 0.0001 h.
  const std::vector<Case> cases = {
      {"time_h,load_kW\n0,1\n0.5,2\n", {0, 0.5}},
      // The building's clock as written, across a change of the clocks.
      {"time,load_kW\n2026-03-29T01:00,1\n2026-03-29 04:00:00,2\n", {0, 3}},
      // With offsets, each converted to the first's: the hours that passed.
      {"time,load_kW\n2026-03-29T01:00+01:00,1\n2026-03-29T03:00+02:00,2\n", {0, 1}},
      {"time,load_kW\n2026-10-25T02:30+0200,1\n2026-10-25T02:30+01,2\n2026-10-25T02:00Z,3\n",
       {0, 1, 1.5}},
      // Fractional seconds read; a leap day where there is one.
      {"time,load_kW\n2024-02-29T00:00:00,1\n2024-02-29T00:00:00.36,2\n", {0, 0.0001}},
      // LF, CRLF and CR alone end a line; blank lines between rows.
      {"time_h,load_kW\r0,1\r\r1,2\r", {0, 1}},
      {"\xEF\xBB\xBFtime_h , load_kW\r\n0,1\r\n\r\n2, 2 \r\n", {0, 2}},
  };
  for (const Case& c : cases) {
    const std::vector<double> got = times(c.text);
    // Ends the test on a wrong count, since the loop below indexes both vectors by the size of
    // one.
    ASSERT_EQ(got.size(), c.hours.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.hours[i], 1e-12) << c.text;
  }
}

TEST(TimedTable, FaultsAreRefusedWithTheirPlace) {
  struct Bad {
    const char* text;
    // Looked for anywhere in the message, so an entry may leave out the place. Places are
    // file:line:column, counted from 1: in the first case the columns start at 1, 8 and 16.
    const char* told;
  };
  const std::vector<Bad> bad = {
      {"time_h,load_kW,load_kW\n0,1,1\n1,2,2\n",
       "t.csv:1:16: a second 'load_kW' column (the first at column 8)"},
      {"time_h,time,load_kW\n0,0,1\n1,1,2\n", "t.csv:1:8: a second time column"},
      {"time_h,power\n0,1\n1,2\n", "t.csv:1:8: unknown column 'power'"},
      {"time_h,ambient_temp_C\n0,1\n1,2\n", "t.csv:1:1: no load_kW column"},
      {"load_kW\n1\n2\n", "t.csv:1:1: no time column"},
      {"time,load_kW\n2026-07-01T00:00junk,1\n2026-07-01T01:00,1\n",
       "t.csv:2:1: '2026-07-01T00:00junk' is no time: text after the time: 'junk'"},
      {"time,load_kW\n2026-02-31T00:00,1\n2026-03-01T01:00,1\n",
       "t.csv:2:1: '2026-02-31T00:00' is no time: that month has 28 days"},
      {"time,load_kW\n2026-13-01T00:00,1\n2027-01-01T01:00,1\n", "there is no month 13"},
      {"time,load_kW\n2026-01-01T24:00,1\n2026-01-02T01:00,1\n", "the hour is 00 to 23"},
      {"time,load_kW\n2026-1-1T00:00,1\n2026-01-02T01:00,1\n", "an ISO 8601 time is"},
      {"time,load_kW\n2026-01-01T00:00:00.1234567,1\n2026-01-02T01:00,1\n", "1 to 6 digits"},
      {"time,load_kW\n2026-01-01T00:00,1\n2026-01-01T00:00:00.0,1\n",
       "t.csv:3:1: the time goes back or stands still"},
      {"time,load_kW\n2026-01-01T00:00,1\n5,1\n",
       "t.csv:3:1: hours after ISO 8601 times without an offset (one time form in a file)"},
      {"time,load_kW\n2026-01-01T00:00,1\n2026-01-01T01:00Z,1\n",
       "ISO 8601 times with an offset after ISO 8601 times without an offset"},
      {"time_h,load_kW\n0,nan\n1,1\n", "t.csv:2:3: load_kW must be a finite number, not 'nan'"},
      {"time_h,load_kW\n0,1\n1,inf\n", "t.csv:3:3: load_kW must be a finite number, not 'inf'"},
      {"time_h,load_kW\n0,\n1,1\n", "t.csv:2:3: load_kW must be a finite number, not ''"},
      {"time_h,load_kW\n0,1\n1,1,1\n", "t.csv:3:1: a row of 3 fields, not 2"},
      {"time_h,load_kW\n1,1\n2,1\n", "t.csv:2:1: the first time must be 0 h"},
      {"time_h,load_kW\n0,1\n", "a table of 1 rows: it needs 2 or more"},
      {"", "t.csv:1:1: empty: no header"},
      {"\xFF\xFEt\0i\0", "t.csv: UTF-16 text: save the table as UTF-8"},
      {"time_h,load_kW\n0,\x01\xC3(\n1,1\n", "not '\\x01\\xc3('"},
      {"time_h,load_kW\n0,1\n\xC3\xA9t\xC3\xA9,1\n", "not '\xC3\xA9t\xC3\xA9'"},
  };
  for (const Bad& b : bad) {
    std::string text = b.text;
    // Building a string from a char pointer stops at the first zero byte, which would leave three
    // bytes of the UTF-16 case. The length of 6 keeps its zeros.
    if (text.rfind("\xFF\xFE", 0) == 0) text.assign(b.text, 6);
    try {
      // The whole text is checked here, before any next(): a fault in the last row must throw from
      // this call too.
      TimedTable t = TimedTable::fromText("t.csv", text, layout());
      ADD_FAILURE() << "read: " << b.text;
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(b.told), std::string::npos)
          << e.what() << "\nwanted: " << b.told;
    }
  }
}

TEST(TimedTable, CapsOnLinesRowsAndBytes) {
  TimedTableLayout s = layout();
  // The header's 14 bytes fit in 64; the first row, "0," and a hundred digits, has 102. Each cap
  // starts from a fresh layout(), so that just one is lowered at a time.
  s.maxLineBytes = 64;
  EXPECT_THROW(
      TimedTable::fromText("t", "time_h,load_kW\n0," + std::string(100, '1') + "\n1,1\n", s),
      InputError);
  s = layout();
  s.maxRows = 2;
  EXPECT_THROW(TimedTable::fromText("t", "time_h,load_kW\n0,1\n1,1\n2,1\n", s), InputError);
  s = layout();
  // The text has 27 bytes: 15 of header and three rows of 4, line ends included.
  s.maxBytes = 20;
  EXPECT_THROW(TimedTable::fromText("t", "time_h,load_kW\n0,1\n1,1\n2,1\n", s), InputError);
}

TEST(TimedTable, TheSecondPassGivesTheRowsAndTheShape) {
  tssim_test::ScratchDir dir;
  dir.write("t.csv", "time_h,ambient_temp_C,load_kW\n0,20,5\n1.5,21,-2\n\n4,22,0\n");
  TimedTable t = TimedTable::openFile(dir.file("t.csv"), layout());
  // The shape is known once the file is opened, before a row is asked for. The blank line isn't
  // counted as a row.
  EXPECT_EQ(t.shape().rows, 3u);
  EXPECT_EQ(t.shape().lastH, 4);
  EXPECT_TRUE(t.shape().present[1]);
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<TimedRow> r = rows(t);
    ASSERT_EQ(r.size(), 3u);
    // Values come in the layout's order, not the file's, where ambient_temp_C stands before
    // load_kW.
    EXPECT_EQ(r[1].values, (std::vector<double>{-2, 21}));
    EXPECT_EQ(r[2].line, 5u);
    const std::string told = t.errorAt(r[2], 0, "too much").what();
    // Index 0 is load_kW in the layout, but the place is the file's: in "4,22,0" its field starts
    // at column 6.
    EXPECT_EQ(told, dir.file("t.csv") + ":5:6: too much");
    t.rewind();
  }
  // An optional column left out reads as NaN.
  TimedTable o = TimedTable::fromText("o", "time_h,load_kW\n0,1\n1,2\n", layout());
  // NaN is unequal even to itself, so this needs isnan, not a comparison.
  EXPECT_TRUE(std::isnan(rows(o)[0].values[1]));
  // A file that changed between the passes.
  dir.write("t.csv", "time_h,ambient_temp_C,load_kW\n0,20,5\n1.5,21,x\n\n4,22,0\n");
  // The table was checked as it opened, and the file has since been rewritten with an x for the
  // second row's load. The first row is unchanged and still reads; the fault shows at the next
  // call.
  t.rewind();
  TimedRow row;
  EXPECT_TRUE(t.next(row));
  try {
    t.next(row);
    ADD_FAILURE();
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("changed since it was checked"), std::string::npos);
  }
  // What cannot be read twice is refused.
  EXPECT_THROW(TimedTable::openFile("/dev/zero", layout()), InputError);
  // A file that isn't there gives the same exception type as a bad table, so one catch serves
  // both.
  EXPECT_THROW(TimedTable::openFile(dir.file("none.csv"), layout()), InputError);
}

}  // namespace

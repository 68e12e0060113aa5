#pragma once
// Timed CSV tables: a header of named columns, then rows of a time and
// numbers, read in two passes in constant memory (the schedule of an
// operation, a plant's load file).
//
//   TimedTable t = TimedTable::openFile(path, layout);  // checks every row, counts them
//   t.shape().rows, t.shape().lastH ...               // size the run, refuse before it
//   for (TimedRow r; t.next(r);) ...                  // the rows again, one at a time
//
// The rules, the same for every timed table:
// - The header names each column once: one time column (`time_h` or
//   `time`) and the value columns of the layout, each at most once; an
//   unknown name, a second column of one name or a second time column is
//   refused. Cells are trimmed of spaces and tabs.
// - Times are hours (a number, as written) or ISO 8601 times
//   `YYYY-MM-DD[T ]HH:MM[:SS[.ffffff]]` with or without an offset (`Z`,
//   `+HH:MM`, `+HHMM`, `+HH`), one form in the whole file: hours, clock
//   times without an offset (read as the clock shows them: the building's
//   clock) or clock times with one (each converted to the first time's
//   offset, so a change of daylight-saving time reads as the hours that
//   passed). ISO times are hours from the first; the date is checked
//   against the month; trailing text is refused. Times go forward.
// - Values are finite decimal numbers (`nan`, `inf` and empty cells
//   refused). Blank lines are skipped; lines end in LF, CRLF or CR; a
//   UTF-8 byte-order mark is dropped; UTF-16 and NUL bytes are refused.
// - Caps on the bytes, the length of a line and the rows; a path must name
//   a regular file (it is read again for the rows: a pipe or a device is
//   refused with the reason).
// Every fault is an InputError "NAME:LINE:COLUMN: what" (LINE from 1, the
// header's; COLUMN the character's, from 1), with any text quoted from the
// file shown printable.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace operate_app {

class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TimedColumn {
  std::string name;
  bool required = true;
};

struct TimedTableLayout {
  std::vector<TimedColumn> columns;  // the value columns, in the order a row gives them
  bool fromZero = true;              // hours must start at 0 (ISO times always do)
  uint64_t minRows = 2;
  uint64_t maxRows = 1'000'000'000;
  uint64_t maxBytes = uint64_t{64} << 30;  // the whole input
  size_t maxLineBytes = size_t{1} << 20;
};

enum class TimeForm : uint8_t { kHours, kClock, kClockWithOffset };

// What the first pass found.
struct TimedTableShape {
  std::vector<bool> present;  // per layout column: in the header
  uint64_t rows = 0;
  double firstH = 0, lastH = 0;  // the first and the last row's times, hours
  TimeForm form = TimeForm::kHours;
  std::string start;  // ISO forms: the first time as written
};

struct TimedRow {
  double timeH = 0;            // hours as written, or from the first ISO time
  std::vector<double> values;  // per layout column; NaN where the column is absent
  uint64_t line = 0;           // the row's line in the file
};

class TimedTable {
 public:
  // The first pass: every row read and checked; throws InputError at the
  // first fault. `name` stands for the table in messages (usually its path).
  static TimedTable openFile(const std::string& path, TimedTableLayout layout);
  static TimedTable fromText(std::string name, std::string text, TimedTableLayout layout);

  TimedTable(TimedTable&&) noexcept;
  TimedTable& operator=(TimedTable&&) noexcept;
  ~TimedTable();

  const TimedTableShape& shape() const;
  const std::string& name() const;
  // The rows again from the first (every pass after the first): false after
  // the last. Throws InputError when the input no longer reads as it did.
  void rewind();
  bool next(TimedRow& row);
  // "NAME:LINE:COLUMN: what" for a caller's own checks of a row's value
  // (`column` the layout column's index: the message points at its cell).
  InputError errorAt(const TimedRow& row, size_t column, const std::string& what) const;

 private:
  struct State;
  explicit TimedTable(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// `text` as it may be shown in a message: printable, control bytes and
// bytes that are not UTF-8 as \xNN, at most `most` bytes (then "...").
std::string printable(std::string_view text, size_t most = 60);

}  // namespace operate_app

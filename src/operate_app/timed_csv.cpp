/*
 * Reads a comma-separated table of times and numbers twice. The TimedTable constructor runs
 * readHeader() and then readRow() to the end to record the shape, and next() hands the rows out
 * again. Both passes take the same path, fill() to nextLine() to split() to readRow(), so the row
 * checks are repeated on the second. Everything works on one State, whose cells are views into its
 * current line and hold only until the next line is read. A later pass must begin with rewind(),
 * which resets the position, the row count and the first time that timeOf() measures from.
 */
#include "operate_app/timed_csv.h"

#include <date/date.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>

#include "port/directory.h"

namespace operate_app {
namespace {

using Micro = std::chrono::microseconds;
using LocalTime = date::local_time<Micro>;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the UTF-8 sequence at `s`, 0 where it is none.
size_t utf8Length(std::string_view s) {
  // Plain char may be signed, so a byte such as 0xE2 would compare as negative without this
  // conversion.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  // 0xC0 and 0xC1 could only begin overlong two-byte forms and bytes above 0xF4 lie past the last
  // code point, so these count as no sequence, like a stray continuation byte.
  const size_t n = c >= 0xC2 && c < 0xE0    ? 2
                   : c >= 0xE0 && c < 0xF0  ? 3
                   : c >= 0xF0 && c <= 0xF4 ? 4
                                            : 0;
  if (n == 0 || s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    // The mask keeps the top two bits, which are 10 in a continuation byte: 0xA9 & 0xC0 is 0x80.
    if ((b(i) & 0xC0) != 0x80) return 0;
  }
  return n;
}

// A time as its digits read, with the offset kept beside it and not yet subtracted. An empty
// offset means that none was written, which is a different form from the zero offset of Z.
struct Clock {
  LocalTime at;
  std::optional<std::chrono::minutes> offset;
};

// An ISO 8601 time, or the reason it is none. The shape is checked here
// (fixed digits, as ISO 8601 writes them); the calendar (the days of each
// month, leap years) and the count of days are the date library's.
std::optional<Clock> clockOf(std::string_view s, std::string& why) {
  // Tests the length before it reads, so a position past the end is simply false. number() has no
  // such test and may be used only on a range that has passed here.
  const auto digits = [&](size_t at, size_t n) {
    if (s.size() < at + n) return false;
    for (size_t i = at; i < at + n; ++i) {
      if (!isDigit(s[i])) return false;
    }
    return true;
  };
  const auto number = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  if (!(digits(0, 4) && s.size() > 4 && s[4] == '-' && digits(5, 2) && s.size() > 7 &&
        s[7] == '-' && digits(8, 2) && s.size() > 10 && (s[10] == 'T' || s[10] == ' ') &&
        digits(11, 2) && s.size() > 13 && s[13] == ':' && digits(14, 2))) {
    why = "an ISO 8601 time is YYYY-MM-DDTHH:MM[:SS[.ffffff]] and an optional offset";
    return std::nullopt;
  }
  int second = 0;
  int64_t micro = 0;
  // The first character after YYYY-MM-DDTHH:MM; from here on, each optional piece that is
  // recognised moves `at` past itself.
  size_t at = 16;
  if (at < s.size() && s[at] == ':') {
    if (!digits(at + 1, 2)) {
      why = "the seconds are two digits";
      return std::nullopt;
    }
    second = number(at + 1, 2);
    at += 3;
    if (at < s.size() && s[at] == '.') {
      size_t end = at + 1;
      while (end < s.size() && isDigit(s[end])) ++end;
      const size_t n = end - at - 1;
      // Six digits are the limit because the time is counted in whole microseconds; more would
      // have to be rounded.
      if (n == 0 || n > 6) {
        why = "a second's fraction is 1 to 6 digits";
        return std::nullopt;
      }
      micro = number(at + 1, n);
      // Scales the digits to microseconds: .25 is read as 25 with n = 2, and four multiplications
      // make it 250000.
      for (size_t k = n; k < 6; ++k) micro *= 10;
      at = end;
    }
  }
  Clock clock;
  if (at < s.size()) {
    const char sign = s[at];
    if (sign == 'Z' && at + 1 == s.size()) {
      clock.offset = std::chrono::minutes(0);
      at = s.size();
    } else if ((sign == '+' || sign == '-') && digits(at + 1, 2)) {
      int minutes = 0;
      // Just past the sign and the two hour digits. The minutes may follow with a colon or without
      // one, or be missing: +05:30 and +0530 both give 330 minutes, +05 gives 300.
      size_t end = at + 3;
      if (end < s.size() && s[end] == ':' && digits(end + 1, 2)) {
        minutes = number(end + 1, 2);
        end += 3;
      } else if (digits(end, 2)) {
        minutes = number(end, 2);
        end += 2;
      }
      const int hours = number(at + 1, 2);
      // `at` moves only if the offset reaches the end of the text. Otherwise it stays on the sign,
      // and the check below quotes everything from there.
      if (end == s.size()) {
        if (hours > 23 || minutes > 59) {
          why = "an offset is at most 23:59";
          return std::nullopt;
        }
        // The sign applies to hours and minutes together: -03:30 is -210 minutes, not -180 + 30.
        clock.offset = std::chrono::minutes((sign == '-' ? -1 : 1) * (hours * 60 + minutes));
        at = end;
      }
    }
    if (at != s.size()) {
      why = "text after the time: '" + printable(s.substr(at), 20) + "'";
      return std::nullopt;
    }
  }
  const date::year_month_day day{date::year{number(0, 4)},
                                 date::month{static_cast<unsigned>(number(5, 2))},
                                 date::day{static_cast<unsigned>(number(8, 2))}};
  // Checked before the whole date, because the message for a bad day looks up the last day of the
  // month, which needs a real month.
  if (!day.month().ok()) {
    why = "there is no month " + std::to_string(number(5, 2));
    return std::nullopt;
  }
  if (!day.ok()) {
    const date::year_month_day_last last{day.year(), date::month_day_last{day.month()}};
    why = "that month has " + std::to_string(static_cast<unsigned>(last.day())) + " days";
    return std::nullopt;
  }
  const int hour = number(11, 2), minute = number(14, 2);
  // A leap second written as 60 is refused too.
  if (hour > 23 || minute > 59 || second > 59) {
    why = "the hour is 00 to 23, the minute and the second 00 to 59";
    return std::nullopt;
  }
  clock.at = date::local_days{day} + std::chrono::hours(hour) + std::chrono::minutes(minute) +
             std::chrono::seconds(second) + Micro(micro);
  return clock;
}

std::optional<double> realOf(std::string_view s) {
  double v = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number must fill the cell: "5 kW" stops at the space and is refused, as are an empty cell
  // and a value out of double's range. from_chars does read "nan" and "inf", so isfinite is needed
  // to turn them away.
  if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

const char* formName(TimeForm f) {
  switch (f) {
    case TimeForm::kHours:
      return "hours";
    case TimeForm::kClock:
      return "ISO 8601 times without an offset";
    case TimeForm::kClockWithOffset:
      return "ISO 8601 times with an offset";
  }
  return "";
}

}  // namespace

std::string printable(std::string_view text, size_t most) {
  std::string out;
  size_t i = 0;
  // The limit is tested before each character, so one that is begun under it is finished: an
  // escape or a UTF-8 sequence is not cut in the middle.
  while (i < text.size() && out.size() < most) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
    } else if (const size_t n = c >= 0x80 ? utf8Length(text.substr(i)) : 0; n > 0) {
      out += text.substr(i, n);
      i += n;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      // The high four bits, then the low four, pick the two hex digits: byte 0x1B becomes \x1b.
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    }
  }
  // Input left over means the limit stopped the loop; a text that just fits gets no dots.
  if (i < text.size()) out += "...";
  return out;
}

// Everything that one table needs for both passes. The layout, the header and the cell mapping
// stay fixed once the header is read, while the position, the line and the row counters start
// afresh on each pass.
struct TimedTable::State {
  std::string name;
  TimedTableLayout layout;
  TimedTableShape shape;
  // The input: a file read again on every pass, or text held.
  std::string path, text;
  std::ifstream file;
  size_t textAt = 0;
  // The lines.
  std::vector<char> buffer = std::vector<char>(size_t{1} << 16);
  // The unread bytes are buffer[at, end); at == end asks for the next fill().
  size_t at = 0, end = 0;
  // skipNewline remembers that the last line ended in CR, so that an LF right after it is taken as
  // the same ending, even where the two fall in different buffers.
  bool drained = false, skipNewline = false;
  uint64_t bytes = 0, lineNumber = 0;
  std::string line;
  // The header: each layout column's cell, the time's, every cell's character column.
  size_t cellCount = 0, timeCell = 0;
  // Index of the cell for each layout column, -1 where the header lacks it.
  std::vector<int> cellOf;
  std::vector<int> headerColumns;
  std::string header;
  // A row's cells as read.
  std::vector<std::string_view> cells;
  // Character column of each cell of the line last split, overwritten by every row; headerColumns
  // keeps the header's own.
  std::vector<int> columns;
  // The pass.
  bool checking = true;
  // Rows accepted so far in this pass. It is still 0 while the first row is being read, which is
  // how readRow() and timeOf() recognise that row.
  uint64_t rows = 0;
  double lastH = 0;
  std::optional<Clock> first;

  // Once the first pass has succeeded, the same fault can only come from input that has changed,
  // so the message says so.
  InputError at_(uint64_t lineNo, int column, const std::string& what) const {
    const std::string where = name + ":" + std::to_string(lineNo) + ":" + std::to_string(column);
    if (checking) return InputError(where + ": " + what);
    return InputError(where + ": " + what + " (" + name + " changed since it was checked)");
  }

  void open() {
    at = end = 0;
    drained = skipNewline = false;
    bytes = lineNumber = 0;
    textAt = 0;
    // An empty path marks a table held as text, which needs nothing more than textAt set back.
    if (path.empty()) return;
    file.close();
    // close() leaves the end-of-file state of the last pass on the stream, so it is cleared before
    // the file is opened again.
    file.clear();
    file.open(path, std::ios::binary);
    if (!file) throw InputError(name + ": cannot be read");
  }

  bool fill() {
    if (drained) return false;
    if (path.empty()) {
      const size_t n = std::min(buffer.size(), text.size() - textAt);
      std::copy_n(text.data() + textAt, n, buffer.data());
      textAt += n;
      end = n;
    } else {
      // A short read at the end of the file sets the fail bit too, so gcount() tells how much
      // arrived and only bad() counts as an error.
      file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      end = static_cast<size_t>(file.gcount());
      if (file.bad()) throw InputError(name + ": cannot be read");
    }
    at = 0;
    bytes += end;
    // Counts the input as it is read, line endings included, so an oversized table stops at the
    // buffer that crosses the limit.
    if (bytes > layout.maxBytes) {
      throw InputError(name + ": over " + std::to_string(layout.maxBytes) +
                       " bytes, more than this table may take");
    }
    if (end == 0) drained = true;
    return end > 0;
  }

  // The next line without its ending; false at the end of the input.
  bool nextLine() {
    line.clear();
    bool any = false;
    while (true) {
      if (at == end && !fill()) {
        // The input ended without a final line ending, and what was gathered still counts as a
        // line. After a final ending `any` is false, so no empty extra line appears.
        if (any) ++lineNumber;
        return any;
      }
      if (skipNewline) {
        skipNewline = false;
        if (buffer[at] == '\n') {
          ++at;
          // Goes round again without setting `any`: the LF of a closing CRLF may be the last byte,
          // and it must not count as a line of its own.
          continue;
        }
      }
      any = true;
      size_t stop = at;
      while (stop < end && buffer[stop] != '\n' && buffer[stop] != '\r') ++stop;
      line.append(buffer.data() + at, stop - at);
      // Tested after each piece, so a line without an ending grows past the cap by at most one
      // buffer before it is refused. The line is not counted yet, hence lineNumber + 1.
      if (line.size() > layout.maxLineBytes) {
        throw at_(
            lineNumber + 1, 1,
            "a line over " + std::to_string(layout.maxLineBytes) + " bytes (is this a CSV table?)");
      }
      if (stop < end) {
        skipNewline = buffer[stop] == '\r';
        at = stop + 1;
        ++lineNumber;
        return true;
      }
      at = end;
    }
  }

  // Splits at every comma; quotes have no special meaning. The views point into `line`, so that
  // must not change while the cells are in use. For "1, 2 ," the cells are "1", "2" and an empty
  // one, at columns 1, 4 and 7.
  void split() {
    cells.clear();
    columns.clear();
    const std::string_view all(line);
    size_t from = 0;
    while (true) {
      const size_t comma = all.find(',', from);
      const std::string_view raw =
          all.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
      const std::string_view cell = trimmed(raw);
      cells.push_back(cell);
      // Trimming only moves the view's start, so the distance between the two data pointers is the
      // number of blanks dropped in front.
      columns.push_back(static_cast<int>(from + static_cast<size_t>(cell.data() - raw.data())) + 1);
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
  }

  void refuseBinary() {
    const size_t nul = line.find('\0');
    if (nul != std::string::npos) {
      throw at_(lineNumber, static_cast<int>(nul) + 1,
                "a NUL byte: this is no text table (UTF-16? save it as UTF-8)");
    }
  }

  void readHeader() {
    if (!nextLine()) throw at_(1, 1, "empty: no header");
    // The byte-order marks of UTF-16 are looked for before the NUL check, to give the clearer
    // message.
    if (line.rfind("\xFF\xFE", 0) == 0 || line.rfind("\xFE\xFF", 0) == 0) {
      throw InputError(name + ": UTF-16 text: save the table as UTF-8 (or plain ASCII) CSV");
    }
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    refuseBinary();
    // Kept without its UTF-8 mark; pass() strips the mark in the same way before it compares.
    header = line;
    split();
    cellCount = cells.size();
    cellOf.assign(layout.columns.size(), -1);
    headerColumns = columns;
    std::optional<size_t> time;
    for (size_t c = 0; c < cells.size(); ++c) {
      const std::string_view cell = cells[c];
      const std::string shown = printable(cell);
      const auto twice = [&](int firstCell) {
        throw at_(1, columns[c],
                  "a second '" + shown + "' column (the first at column " +
                      std::to_string(headerColumns[static_cast<size_t>(firstCell)]) + ")");
      };
      if (cell == "time_h" || cell == "time") {
        if (time) {
          throw at_(1, columns[c],
                    "a second time column ('" + shown + "'; the first at column " +
                        std::to_string(headerColumns[*time]) + ")");
        }
        time = c;
        continue;
      }
      bool known = false;
      for (size_t k = 0; k < layout.columns.size() && !known; ++k) {
        if (cell != layout.columns[k].name) continue;
        // A cell already recorded for this layout column means that the name came twice; `twice`
        // throws, so the first mapping is not overwritten.
        if (cellOf[k] >= 0) twice(cellOf[k]);
        cellOf[k] = static_cast<int>(c);
        known = true;
      }
      if (!known) {
        std::string list = "time_h (or time)";
        for (const TimedColumn& k : layout.columns) {
          list += ", " + k.name + (k.required ? "" : " (optional)");
        }
        throw at_(1, columns[c], "unknown column '" + shown + "' (the columns are " + list + ")");
      }
    }
    if (!time) throw at_(1, 1, "no time column (time_h: hours, or time: ISO 8601 times)");
    timeCell = *time;
    shape.present.assign(layout.columns.size(), false);
    for (size_t k = 0; k < layout.columns.size(); ++k) {
      shape.present[k] = cellOf[k] >= 0;
      if (!shape.present[k] && layout.columns[k].required) {
        std::string need;
        for (const TimedColumn& col : layout.columns) {
          if (col.required) need += (need.empty() ? "" : ", ") + col.name;
        }
        throw at_(
            1, 1,
            "no " + layout.columns[k].name + " column (the table needs time_h, " + need + ")");
      }
    }
  }

  // The next row; false after the last.
  bool readRow(TimedRow& row) {
    while (true) {
      if (!nextLine()) return false;
      // Lines of spaces and tabs are passed over as well, but nextLine() has counted them, so line
      // numbers in messages stay those of the input.
      if (trimmed(line).empty()) continue;
      break;
    }
    refuseBinary();
    split();
    if (cells.size() != cellCount) {
      throw at_(
          lineNumber, 1,
          "a row of " + std::to_string(cells.size()) + " fields, not " + std::to_string(cellCount));
    }
    if (rows >= layout.maxRows) {
      throw at_(lineNumber, 1,
                "over " + std::to_string(layout.maxRows) + " rows, more than this table may take");
    }
    row.line = lineNumber;
    // realOf() refuses NaN, so a NaN left in a row means only that the column is absent.
    row.values.assign(layout.columns.size(), std::numeric_limits<double>::quiet_NaN());
    for (size_t k = 0; k < layout.columns.size(); ++k) {
      if (cellOf[k] < 0) continue;
      const auto c = static_cast<size_t>(cellOf[k]);
      const auto v = realOf(cells[c]);
      if (!v) {
        throw at_(
            lineNumber, columns[c],
            layout.columns[k].name + " must be a finite number, not '" + printable(cells[c]) + "'");
      }
      row.values[k] = *v;
    }
    row.timeH = timeOf(cells[timeCell], columns[timeCell]);
    // Equal times are refused as well as falling ones, since a row would then hold for no time at
    // all.
    if (rows > 0 && !(row.timeH > lastH)) {
      throw at_(lineNumber, columns[timeCell],
                "the time goes back or stands still (each row holds from its time to the next)");
    }
    // Applies to hours only: an ISO time is measured from the first row, which is therefore 0 by
    // itself.
    if (rows == 0 && layout.fromZero && shape.form == TimeForm::kHours && row.timeH != 0) {
      throw at_(lineNumber, columns[timeCell], "the first time must be 0 h");
    }
    lastH = row.timeH;
    // Counted last, since the checks above and timeOf() need the number of rows before this one.
    ++rows;
    return true;
  }

  // Gives a cell's time in hours. On the first row it also fixes the form and the origin that
  // later rows are held to, so it must be called once per row, in order.
  double timeOf(std::string_view cell, int column) {
    TimeForm form = TimeForm::kHours;
    double hours = 0;
    const bool looksIso = cell.size() > 4 && cell[4] == '-' && isDigit(cell[0]);
    std::optional<Clock> clock;
    if (looksIso) {
      std::string why;
      clock = clockOf(cell, why);
      if (!clock) {
        throw at_(lineNumber, column, "'" + printable(cell) + "' is no time: " + why);
      }
      form = clock->offset ? TimeForm::kClockWithOffset : TimeForm::kClock;
    } else if (const auto v = realOf(cell)) {
      hours = *v;
    } else {
      throw at_(lineNumber, column,
                "the time must be hours or an ISO 8601 time, not '" + printable(cell) + "'");
    }
    if (rows == 0) {
      shape.form = form;
      if (clock) {
        first = clock;
        shape.start = std::string(cell);
      }
    } else if (form != shape.form) {
      throw at_(lineNumber, column,
                std::string(formName(form)) + " after " + formName(shape.form) +
                    " (one time form in a file)");
    }
    if (!clock) return hours;
    // Both to the first time's clock: the difference of their UTC times
    // where they carry an offset, of their clock readings where not.
    const auto utc = [](const Clock& c) {
      // Subtracting the offset gives UTC: 01:00+01:00 is 00:00 and 03:00+02:00 is 01:00, so those
      // two rows are one hour apart although the clock moved by two.
      return c.at - c.offset.value_or(std::chrono::minutes(0));
    };
    const Micro since = utc(*clock) - utc(*first);
    return std::chrono::duration<double, std::ratio<3600>>(since).count();
  }

  void pass() {
    open();
    rows = 0;
    lastH = 0;
    first.reset();
    if (!nextLine()) throw at_(1, 1, "empty: no header");
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    // The cell mapping from the first pass is used again without being rebuilt, which is valid
    // only if the header is the same text.
    if (line != header) throw at_(1, 1, "another header");
  }
};

TimedTable::TimedTable(std::unique_ptr<State> state) : s_(std::move(state)) {
  State& s = *s_;
  s.open();
  s.readHeader();
  TimedRow row;
  while (s.readRow(row)) {
    // readRow() has just counted the row, so 1 means the first.
    if (s.rows == 1) s.shape.firstH = row.timeH;
  }
  if (s.rows < s.layout.minRows) {
    throw s.at_(s.lineNumber, 1,
                "a table of " + std::to_string(s.rows) + " rows: it needs " +
                    std::to_string(s.layout.minRows) + " or more");
  }
  s.shape.rows = s.rows;
  s.shape.lastH = s.lastH;
  s.checking = false;
  // `checking` is off by now, so a fault found from here on is reported as a change. The new table
  // is left just before its first row, ready for next().
  rewind();
}

TimedTable TimedTable::openFile(const std::string& path, TimedTableLayout layout) {
  const tssim::port::EntryKind entry = tssim::port::entryThrough(path);
  if (entry == tssim::port::EntryKind::kNone) throw InputError(path + ": cannot be read");
  // The check comes before anything is opened, because a pipe could not give its rows a second
  // time.
  if (entry != tssim::port::EntryKind::kFile) {
    throw InputError(path +
                     ": not a regular file (a table is read twice, to check it and then to run: "
                     "save a pipe's or a device's output to a file)");
  }
  auto state = std::make_unique<State>();
  state->name = path;
  state->path = path;
  state->layout = std::move(layout);
  return TimedTable(std::move(state));
}

TimedTable TimedTable::fromText(std::string name, std::string bytes, TimedTableLayout layout) {
  auto state = std::make_unique<State>();
  state->name = std::move(name);
  // With `path` left empty, open() and fill() read from this text instead of a file.
  state->text = std::move(bytes);
  state->layout = std::move(layout);
  return TimedTable(std::move(state));
}

TimedTable::TimedTable(TimedTable&&) noexcept = default;
TimedTable& TimedTable::operator=(TimedTable&&) noexcept = default;
// Defined here, like the moves, because unique_ptr can destroy a State only where the type is
// complete.
TimedTable::~TimedTable() = default;

const TimedTableShape& TimedTable::shape() const {
  return s_->shape;
}
const std::string& TimedTable::name() const {
  return s_->name;
}

void TimedTable::rewind() {
  s_->pass();
}

bool TimedTable::next(TimedRow& row) {
  State& s = *s_;
  if (!s.readRow(row)) {
    // The first pass fixed the number of rows, and callers may have sized their work by it, so
    // fewer is an error here and more is one below.
    if (s.rows != s.shape.rows) {
      throw s.at_(s.lineNumber, 1, "the rows end early");
    }
    return false;
  }
  if (s.rows > s.shape.rows) throw s.at_(row.line, 1, "more rows than before");
  return true;
}

InputError TimedTable::errorAt(const TimedRow& row, size_t column, const std::string& what) const {
  const State& s = *s_;
  int at = 1;
  if (column < s.cellOf.size() && s.cellOf[column] >= 0) {
    at = s.headerColumns[static_cast<size_t>(s.cellOf[column])];
    // The row's own cell where it is the row just read.
    if (row.line == s.lineNumber && static_cast<size_t>(s.cellOf[column]) < s.columns.size()) {
      at = s.columns[static_cast<size_t>(s.cellOf[column])];
    }
  }
  return InputError(s.name + ":" + std::to_string(row.line) + ":" + std::to_string(at) + ": " +
                    what);
}

}  // namespace operate_app

// A study as a table of cases (RFC 4180): a header of the twelve names, one
// case per row.

#include <map>

#include "sweep/study.h"

namespace sweep {
namespace {

// The line and column count from 1 and give the first character of the cell, which for a quoted
// one is its opening quote. loadCsvStudy() uses them to place its errors.
struct Cell {
  std::string text;
  int line;
  int column;
};

// Splits RFC 4180 text into records of cells, each with where it starts.
std::vector<std::vector<Cell>> parseCsv(const std::string& path, const std::string& text) {
  std::vector<std::vector<Cell>> records;
  std::vector<Cell> record;
  Cell cell{"", 1, 1};
  int line = 1, column = 1;
  // `quoted` is true between the quotes, `wasQuoted` from the opening quote to the end of the
  // cell, and `any` once the record holds something. `any` tells a blank line, which is dropped,
  // from a line with just "" or a comma, which is a record of empty cells.
  bool quoted = false, wasQuoted = false, any = false;
  const auto fail = [&](const std::string& what) {
    throw StudyError(path + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                     what);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote stands for one and has to be tested before the closing quote: "a""b" in
      // quotes yields a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell.text.push_back('"');
        ++i;
        column += 2;
        continue;
      }
      if (c == '"') {
        quoted = false;
      } else {
        cell.text.push_back(c);
      }
      // Line breaks inside quotes are data, but still move the position for later errors.
      if (c == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
      continue;
    }
    if (c == '"') {
      // A quote may open a cell only as its first character.
      if (!cell.text.empty() || wasQuoted) fail("a quote inside an unquoted field");
      quoted = wasQuoted = any = true;
    } else if (c == ',') {
      record.push_back(cell);
      // The next cell starts just after the comma. It exists even if nothing follows, so "a,"
      // gives two cells.
      cell = {"", line, column + 1};
      wasQuoted = false;
      any = true;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // the CR of a CR LF
    } else if (c == '\n') {
      if (any || !cell.text.empty()) {
        record.push_back(cell);
        records.push_back(std::move(record));
      }
      record.clear();
      ++line;
      // Zero, because the increment at the end of the loop makes it 1; the quoted branch skips
      // that increment and sets 1 itself.
      column = 0;
      cell = {"", line, 1};
      wasQuoted = any = false;
    } else {
      if (wasQuoted) fail("text after a quoted field");
      cell.text.push_back(c);
      any = true;
    }
    ++column;
  }
  if (quoted) fail("a quoted field that does not end");
  // The last record need not end with a line break.
  if (any || !cell.text.empty()) {
    record.push_back(cell);
    records.push_back(std::move(record));
  }
  return records;
}

// Needs at least one digit after the optional sign, so "-12" passes while "" and "+" fail. The
// size of the number is not checked.
bool isInteger(const std::string& s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// The decimal grammar of the case file: [+-]? (d+ [. d*] | . d+) [e [+-]? d+].
bool isReal(const std::string& s) {
  // `digits` moves i past a run of digits and returns its length. For "-.5e3" it finds 0 before
  // the point, 1 after it and 1 in the exponent, and i ends at the size, so the text passes. "."
  // has no mantissa digit, "1e" no exponent digit, and "1.5x" stops short of the end.
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  const auto digits = [&] {
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

}  // namespace

Study loadCsvStudy(const std::string& path, int64_t maxCases) {
  const auto records = parseCsv(path, readStudyText(path));
  const auto fail = [&](const Cell& at, const std::string& what) {
    throw StudyError(path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
                     what);
  };
  if (records.empty()) throw StudyError(path + ":1:1: no header of the twelve names");
  // The columns may stand in any order: entry c is the field that column c fills.
  std::vector<int> fieldOfColumn;
  std::map<int, bool> seen;
  for (const Cell& name : records[0]) {
    const auto field = tssim::caseFieldIndex(name.text);
    if (!field) fail(name, "unknown name '" + name.text + "'");
    if (seen[*field]) fail(name, "'" + name.text + "' twice");
    seen[*field] = true;
    fieldOfColumn.push_back(*field);
  }
  // Unknown and repeated names are refused by now, so a different count can only mean missing
  // ones. The loop names the first of them.
  if (fieldOfColumn.size() != tssim::kCaseFieldCount) {
    for (const auto& f : tssim::caseFields()) {
      if (!seen[*tssim::caseFieldIndex(f.name)]) {
        fail(records[0].front(), "the name '" + std::string(f.name) + "' is missing");
      }
    }
  }
  if (records.size() == 1) fail(records[0].front(), "no cases below the header");
  // The header is one of the records: with maxCases 3, five records are 4 cases and are refused.
  if (static_cast<int64_t>(records.size()) - 1 > maxCases) {
    fail(records[1].front(),
         "more than " + std::to_string(maxCases) + " cases (allow them with --max-cases)");
  }
  std::vector<std::array<std::string, tssim::kCaseFieldCount>> rows;
  for (size_t r = 1; r < records.size(); ++r) {
    const auto& record = records[r];
    if (record.size() != fieldOfColumn.size()) {
      // front() exists because parseCsv() keeps no record without a cell.
      fail(record.front(), "a row of " + std::to_string(record.size()) + " fields, not 12");
    }
    std::array<std::string, tssim::kCaseFieldCount> row;
    for (size_t c = 0; c < record.size(); ++c) {
      const int field = fieldOfColumn[c];
      const tssim::CaseField& f = tssim::caseFields()[static_cast<size_t>(field)];
      const std::string& v = record[c].text;
      if (f.integer ? !isInteger(v) : !isReal(v)) {
        fail(record[c], std::string(f.name) + " takes " + (f.integer ? "an integer" : "a number") +
                            ", not '" + v + "'");
      }
      // The text is kept as written, not converted, and goes to the place of its field rather than
      // of its column.
      row[static_cast<size_t>(field)] = v;
    }
    rows.push_back(std::move(row));
  }
  return Study::table(std::move(rows));
}

}  // namespace sweep

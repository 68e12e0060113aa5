// A study as a table of cases (RFC 4180): a header of the twelve names, one
// case per row.

#include <algorithm>
#include <cstdlib>
#include <map>

#include "support/nearest_name.h"
#include "study/study/study.h"

namespace sweep {
namespace {

// One field with its quotes taken off, and the 1-based line and column where it starts, counted in
// bytes; a quoted field starts at its opening quote. Later errors about a value point there.
struct Cell {
  std::string text;
  int line;
  int column;
};

// Splits RFC 4180 text into records of cells, each with where it starts.
std::vector<std::vector<Cell>> parseCsv(const std::string& path, const std::string& text,
                                        char separator) {
  std::vector<std::vector<Cell>> records;
  std::vector<Cell> record;
  Cell cell{"", 1, 1};
  int line = 1, column = 1;
  // `quoted` is true inside quotes, and `wasQuoted` from the opening quote to the end of the
  // field. `any` tells a record that has begun from a blank line: a line holding only "" is a
  // record of one empty field.
  bool quoted = false, wasQuoted = false, any = false;
  const auto fail = [&](const std::string& what) {
    throw StudyError(path + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                     what);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote stands for one, so "a""b" reads as a"b. It is tested before the closing
      // quote, which its first half would otherwise be taken for.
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
      // A line break inside quotes belongs to the field, yet still moves the place that errors
      // name.
      if (c == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
      // The column is already counted here, so the step at the loop's end is skipped.
      continue;
    }
    if (c == '"') {
      // Quotes may open a field only at its very start, and only once.
      if (!cell.text.empty() || wasQuoted) fail("a quote inside an unquoted field");
      quoted = wasQuoted = any = true;
    } else if (c == separator) {
      record.push_back(cell);
      // The next field starts one past the separator, whose own column is counted at the loop's
      // end.
      cell = {"", line, column + 1};
      wasQuoted = false;
      // A separator promises another field: "a," is two fields, the second empty.
      any = true;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // the CR of a CR LF
    } else if (c == '\n') {
      // A blank line makes no record, so blank lines between rows or at the end are passed over.
      if (any || !cell.text.empty()) {
        record.push_back(cell);
        records.push_back(std::move(record));
      }
      // The record may have been moved from; clearing makes it empty for certain.
      record.clear();
      ++line;
      // The step at the loop's end brings this to 1.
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
  // The place told is the end of the text, where the closing quote was still awaited.
  if (quoted) fail("a quoted field that does not end");
  // The last row need not end in a line break.
  if (any || !cell.text.empty()) {
    record.push_back(cell);
    records.push_back(std::move(record));
  }
  return records;
}

// Only the form is checked, an optional sign and then digits alone; a bare sign or an empty text
// is refused, and the size of the number is not looked at.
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
  // `i` moves through the text part by part, and `digits` returns how many digits it passed.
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
  // Digits on either side of the point will do: "5." and ".5" pass, "." does not.
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  // Anything left over refuses the text, as in "1.5 m"; words such as nan and inf have already
  // failed for want of digits.
  return i == s.size();
}

// The field separator, from the header line: a comma, or a semicolon or a
// tab where the header holds one of those and no comma (as spreadsheets
// save in some languages).
char separatorOf(const std::string& text) {
  // With no line break the whole text is the header. A comma wins wherever it stands in the line,
  // even inside a quoted name.
  const std::string header = text.substr(0, text.find('\n'));
  if (header.find(',') != std::string::npos) return ',';
  if (header.find(';') != std::string::npos) return ';';
  if (header.find('\t') != std::string::npos) return '\t';
  return ',';
}

std::string knownNames() {
  std::string out;
  for (const auto& f : tssim::caseFields()) out += (out.empty() ? "" : ", ") + std::string(f.name);
  return out;
}

}  // namespace

Study loadCsvStudy(const std::string& path, int64_t maxCases) {
  return csvStudyFromText(path, readStudyText(path), maxCases);
}

Study csvStudyFromText(const std::string& path, std::string text, int64_t maxCases) {
  // A byte-order mark (what spreadsheets put before UTF-8) is not a name.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  const char separator = separatorOf(text);
  const auto records = parseCsv(path, text, separator);
  const auto where = [&](const Cell& at) {
    return path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": ";
  };
  const auto fail = [&](const Cell& at, const std::string& what) {
    throw StudyError(where(at) + what);
  };
  if (records.empty()) throw StudyError(path + ":1:1: no header of the twelve names");
  // A column's field, or kLabel for the free text of the `label` column.
  constexpr int kLabel = -1;
  // These are negative so that they can share `seen` and `fieldOfColumn` with the case fields,
  // whose indexes start at 0.
  constexpr int kModel = -2;  // the model of each row
  constexpr int kHours = -3;  // charge_hours: the flow is the tank volume over them
  std::vector<int> fieldOfColumn;
  std::map<int, bool> seen;
  for (const Cell& name : records[0]) {
    const auto field = name.text == "label"          ? std::optional(kLabel)
                       : name.text == "model"        ? std::optional(kModel)
                       : name.text == "charge_hours" ? std::optional(kHours)
                                                     : tssim::caseFieldIndex(name.text);
    if (!field) {
      std::vector<std::string_view> names{"label", "model"};
      for (const tssim::CaseField& f : tssim::caseFields()) names.push_back(f.name);
      fail(name, "unknown name '" + name.text + "'" + tssim::support::didYouMean(name.text, names) +
                     " (the names are " + knownNames() +
                     ", label for a text of one's own and model for seed or "
                     "conserving)");
    }
    // Looking up a field not met before enters it as false, so only a second column of the same
    // name fails.
    if (seen[*field]) fail(name, "'" + name.text + "' twice");
    seen[*field] = true;
    fieldOfColumn.push_back(*field);
  }
  const bool labelled = seen[kLabel];
  const bool modelled = seen[kModel];
  const bool timed = seen[kHours];
  const bool flowGiven = seen[6];
  // Unknown and repeated names are already refused, so the count alone shows whether one is
  // missing. With charge_hours and no flow_rate, the twelve fields give 12 + 1 - 1 = 12 columns;
  // with both, 13.
  if (fieldOfColumn.size() != tssim::kCaseFieldCount + (labelled ? 1u : 0u) +
                                  (modelled ? 1u : 0u) + (timed ? 1u : 0u) -
                                  (timed && !flowGiven ? 1u : 0u)) {
    for (const auto& f : tssim::caseFields()) {
      // The hours can stand for the flow, so its absence is not the one to name.
      if (timed && f.name == std::string_view("flow_rate")) continue;
      if (!seen[*tssim::caseFieldIndex(f.name)]) {
        fail(records[0].front(), "the name '" + std::string(f.name) + "' is missing");
      }
    }
  }
  if (records.size() == 1) fail(records[0].front(), "no cases below the header");
  if (static_cast<int64_t>(records.size()) - 1 > maxCases) {
    fail(records[1].front(),
         "more than " + std::to_string(maxCases) + " cases (allow them with --max-cases)");
  }
  // Every bad row is told (the first twenty, then how many more), not only
  // the first.
  constexpr size_t kMostTold = 20;
  std::vector<std::string> faults;
  size_t untold = 0;
  const auto fault = [&](const Cell& at, const std::string& what) {
    if (faults.size() < kMostTold) {
      faults.push_back(where(at) + what);
    } else {
      ++untold;
    }
  };
  std::vector<std::array<std::string, tssim::kCaseFieldCount>> rows;
  std::vector<std::string> labels;
  std::vector<tssim::Model> models;
  std::vector<std::string> hoursOfRows;
  for (size_t r = 1; r < records.size(); ++r) {
    const auto& record = records[r];
    if (record.size() != fieldOfColumn.size()) {
      fault(record.front(), "a row of " + std::to_string(record.size()) + " fields, not " +
                                std::to_string(fieldOfColumn.size()));
      // With the wrong number of fields, values cannot be matched to columns, so the row is
      // checked no further.
      continue;
    }
    std::array<std::string, tssim::kCaseFieldCount> row;
    std::string label, hours;
    tssim::Model model = tssim::Model::kConserving;
    // Each fault below leaves the column loop, so a row is told once, for its first fault from the
    // left.
    bool good = true;
    // A row's charge_hours, where it gives them, stand for its flow.
    for (size_t c = 0; timed && c < record.size(); ++c) {
      // The hours are found before the main pass because their column may stand to the right of
      // flow_rate, whose check depends on them.
      if (fieldOfColumn[c] == kHours) hours = record[c].text;
    }
    // The zero only fills the flow's place: Study::caseText puts the flow worked out from the
    // hours over it.
    if (timed && !flowGiven) row[6] = "0";
    for (size_t c = 0; c < record.size(); ++c) {
      const int field = fieldOfColumn[c];
      if (field == kHours) {
        // The form is checked first, so that strtod reads the whole text. The value is still
        // compared, since 0, a negative number or one too small for a double, such as 1e-999,
        // passes the form.
        if (!hours.empty() && !(isReal(hours) && std::strtod(hours.c_str(), nullptr) > 0)) {
          fault(record[c], "charge_hours takes hours above 0, not '" + hours + "'");
          good = false;
          break;
        }
        // Empty hours are fine only in a table with a flow_rate column, where this row can give
        // its flow.
        if (hours.empty() && !flowGiven) {
          fault(record[c], "a row gives charge_hours (the table has no flow_rate)");
          good = false;
          break;
        }
        continue;
      }
      // With both columns, each row chooses one: hours with an empty flow_rate pass, and a row
      // without hours goes on to the number check, which refuses an empty flow.
      if (field == 6 && timed && !hours.empty()) {
        if (!record[c].text.empty()) {
          fault(record[c], "give flow_rate or charge_hours, not both (the flow follows from "
                           "the hours)");
          good = false;
          break;
        }
        row[6] = "0";
        continue;
      }
      if (field == kLabel) {
        // A NUL cannot be kept as given (the store's text ends there).
        if (const size_t nul = record[c].text.find('\0'); nul != std::string::npos) {
          fault(record[c], "the label holds a NUL byte at its character " +
                               std::to_string(nul + 1) + ": take it out");
          good = false;
          break;
        }
        label = record[c].text;
        continue;
      }
      if (field == kModel) {
        const std::optional<tssim::Model> m = tssim::modelFromKey(record[c].text);
        if (!m) {
          fault(record[c], "model takes seed or conserving, not '" + record[c].text + "'");
          good = false;
          break;
        }
        model = *m;
        continue;
      }
      const tssim::CaseField& f = tssim::caseFields()[static_cast<size_t>(field)];
      const std::string& v = record[c].text;
      if (f.integer ? !isInteger(v) : !isReal(v)) {
        // A comma for the decimal point, as a spreadsheet in many countries
        // writes it (in a table separated by semicolons).
        std::string point = v;
        std::replace(point.begin(), point.end(), ',', '.');
        // The hint is given only where the comma is the sole trouble: "1,5" becomes 1.5, while
        // "1,000,5" becomes 1.000.5, which is no number.
        const bool comma = point != v && !f.integer && isReal(point);
        fault(record[c], std::string(f.name) + " takes " + (f.integer ? "an integer" : "a number") +
                             ", not '" + v + "'" +
                             (comma ? " (a comma for the decimal point: write " + point + ")"
                                    : std::string()));
        good = false;
        break;
      }
      // The text is kept as written; it is not turned into a number here.
      row[static_cast<size_t>(field)] = v;
    }
    // The four lists grow together, so one index means the same row in each, as Study's lookups by
    // case number need.
    if (good) {
      rows.push_back(std::move(row));
      labels.push_back(std::move(label));
      models.push_back(model);
      hoursOfRows.push_back(std::move(hours));
    }
  }
  // One fault refuses the whole table, so a study never holds only the good rows, which would
  // shift the case numbers.
  if (!faults.empty()) {
    std::string all;
    for (const std::string& f : faults) all += (all.empty() ? "" : "\n") + f;
    if (untold > 0)
      all += "\n" + path + ": and " + std::to_string(untold) + " more rows like these";
    throw StudyError(all);
  }
  // A list for a column the header lacks is passed empty, which Study takes as not given: the
  // default model, no labels, no hours. Passing the filled `models` instead would mark the model
  // as given by the study.
  Study study =
      Study::table(std::move(rows), modelled ? std::move(models) : std::vector<tssim::Model>{},
                   labelled ? std::move(labels) : std::vector<std::string>{},
                   timed ? std::move(hoursOfRows) : std::vector<std::string>{});
  if (separator != ',') {
    study.setRemarks({path + ": read with " + std::string(separator == ';' ? "';'" : "tabs") +
                      " between the fields, as its header has them"});
  }
  return study;
}

}  // namespace sweep

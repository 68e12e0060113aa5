/*
 * Lays out the cases of an operation study as rows of text under named columns, and tests those
 * rows against conditions written as text. The constructor fixes the column order and rowOf()
 * fills a row's fields in that same order, so an index from columnOf() fits the rows the table
 * makes. parseTableCondition() looks the column up once; holds() then reads that field of a row,
 * which must come from a table with the same columns.
 */
#include "sweep/operations/operation_table.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "study/study/conditions.h"
#include "study/study/study.h"

namespace sweep::operations {

OperationTable::OperationTable(std::vector<std::string> axisColumns,
                               std::vector<std::string> figureNames) {
  axisCount_ = axisColumns.size();
  figureCount_ = figureNames.size();
  columns_.emplace_back("case");
  for (std::string& c : axisColumns) columns_.push_back(std::move(c));
  for (std::string& f : figureNames) columns_.push_back(std::move(f));
  for (const char* c : {"flags", "status", "reason", "case_id"}) columns_.emplace_back(c);
}

std::optional<size_t> OperationTable::columnOf(const std::string& name) const {
  const auto it = std::find(columns_.begin(), columns_.end(), name);
  if (it == columns_.end()) return std::nullopt;
  return static_cast<size_t>(it - columns_.begin());
}

TableRow OperationTable::rowOf(const OperationCase& c, const OperationRow& row,
                               const std::vector<std::vector<std::string>>& axisValues) const {
  TableRow out;
  out.number = c.number;
  out.figures = row.figures;
  out.flags = row.flags;
  out.status = row.status;
  std::vector<std::string>& f = out.fields;
  f.push_back(std::to_string(c.number));
  for (size_t i = 0; i < axisCount_; ++i) {
    // A case with fewer levels than axes gets empty fields here, so the columns after them keep
    // their places.
    f.push_back(i < c.levels.size() ? axisValues[i][static_cast<size_t>(c.levels[i])] : "");
  }
  for (size_t i = 0; i < figureCount_; ++i) {
    // A figure the row lacks becomes an empty field, not a zero.
    f.push_back(i < row.figures.size() && row.figures[i] ? shortestOf(*row.figures[i]) : "");
  }
  f.push_back(row.flags);
  f.push_back(std::to_string(row.status));
  f.push_back(row.reason);
  f.push_back(c.identity.substr(0, 12));
  return out;
}

std::string csvField(const std::string& text) {
  // A field without a comma, quote or line break goes out bare; in the others each quote is
  // doubled, so a "b", c becomes "a ""b"", c".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

TableCondition parseTableCondition(const OperationTable& table, const std::string& text) {
  TableCondition c;
  c.text = text;
  size_t i = 0;
  const auto skip = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  const auto word = [&] {
    const size_t from = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) ||
                               text[i] == '_' || text[i] == '.')) {
      ++i;
    }
    return text.substr(from, i - from);
  };
  skip();
  const size_t nameAt = i;
  const bool negated = i < text.size() && text[i] == '!';
  if (negated) ++i;
  const std::string name = word();
  // Only has followed at once by a bracket is a flag test; otherwise the word is looked up as a
  // column.
  if (name == "has" && i < text.size() && text[i] == '(') {
    ++i;
    skip();
    c.word = word();
    skip();
    if (c.word.empty() || i >= text.size() || text[i] != ')') {
      throw ConditionError(text, i, "a flag's name in has(...), as has(ledger)");
    }
    c.column = *table.columnOf("flags");
    c.op = negated ? "!has" : "has";
    return c;
  }
  const std::optional<size_t> column = table.columnOf(name);
  if (!column) {
    std::string known;
    for (const std::string& k : table.columns()) known += (known.empty() ? "" : ", ") + k;
    throw ConditionError(text, nameAt, "no column '" + name + "' (the columns are " + known + ")");
  }
  c.column = *column;
  skip();
  const size_t opAt = i;
  // The two-character signs are tried first: with < ahead of <=, the text <= 5 would leave = 5 as
  // its value.
  for (const char* op : {"==", "!=", "<=", ">=", "=", "<", ">"}) {
    const std::string o(op);
    if (text.compare(i, o.size(), o) == 0) {
      c.op = o == "=" ? "==" : o;
      i += o.size();
      break;
    }
  }
  if (c.op.empty()) throw ConditionError(text, opAt, "a comparison (=, !=, <, >, <= or >=) after the column");
  skip();
  // The value runs to the end of the text, so spaces inside it need no quotes; quotes keep those
  // at its ends.
  std::string value = text.substr(i);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  // Parsed after the quotes are off, so a quoted number still compares as a number.
  c.number = numberOf(value);
  c.word = value;
  if (value.empty()) throw ConditionError(text, i, "a value after the comparison");
  return c;
}

bool TableCondition::holds(const TableRow& row) const {
  const std::string& field = row.fields[column];
  if (op == "has" || op == "!has") {
    std::istringstream flags(field);
    bool has = false;
    // Whole words are compared: has(heat) does not match the flag heat_balance.
    for (std::string f; flags >> f;) has = has || f == word;
    return has == (op == "has");
  }
  const std::optional<double> v = numberOf(field);
  // Compared by value only where both sides are numbers, so 0.50 equals 0.5.
  if (number && v) {
    if (op == "==") return *v == *number;
    if (op == "!=") return *v != *number;
    if (op == "<") return *v < *number;
    if (op == ">") return *v > *number;
    if (op == "<=") return *v <= *number;
    if (op == ">=") return *v >= *number;
    return false;
  }
  // With a side that is not a number, = and != compare the texts and an ordering never holds.
  if (op == "==") return field == word;
  if (op == "!=") return field != word;
  return false;
}

}  // namespace sweep::operations

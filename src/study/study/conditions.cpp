/*
 * Reads a condition such as "Etas >= 0.5" or "!has(outlet_stuck)" into a Condition and tests it
 * against the text of a row's field. The parser walks the text once with a single index that its
 * small lambdas share, and notes where each part starts so that an error can point at it. It
 * settles the column's index and whether the comparison is of text or of numbers; the caller then
 * passes that column's field to holds(). The columns are those of the results table unless the
 * caller gives its own.
 */
#include "study/study/conditions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "study/study/columns.h"
#include "support/text.h"

namespace sweep {
namespace {

// The columns of results.csv that hold text, not numbers.
bool isTextColumn(const std::string& name) {
  // An unknown name gives an index past the end, so the size is tested before the entry is read,
  // and such a name counts as not text.
  const size_t at = columnOf(name);
  return at < resultsTable().size() && resultsTable()[at].type == ColumnType::kText;
}

}  // namespace

std::optional<double> numberOf(const std::string& text) {
  // strtod would skip leading blanks, so they are refused first. It also stops quietly at the
  // first character it cannot use, hence the test of `end`: "1.5x" gives nothing, as do an empty
  // field and "nan".
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// `at` counts from 0 and the message from 1, so an error at index 0 is told as character 1.
ConditionError::ConditionError(const std::string& text, size_t at, const std::string& what)
    : Failure(Kind::kCondition, "'" + text + "': at character " + std::to_string(at + 1) + ": " + what),
      text_(text),
      at_(at) {}

std::string ConditionError::told() const {
  // An option's own text (--by's) is told as it is; a condition as --where's.
  const bool option = text_.rfind("--", 0) == 0;
  // The text is indented by two spaces and so is the caret line, so `at_` more spaces bring the
  // caret under the character. An `at_` equal to the text's length puts it just past the end.
  return (option ? "" : "--where ") + std::string(what()) + "\n  " + text_ + "\n  " +
         std::string(at_, ' ') + "^";
}

bool isRankableColumn(const std::string& name) {
  // The name is looked up first because isTextColumn() answers false for an unknown one, which
  // would otherwise pass as numeric.
  const std::vector<std::string>& c = resultsColumns();
  return std::find(c.begin(), c.end(), name) != c.end() && !isTextColumn(name);
}

std::string rankableColumnsTold() {
  return "a numeric column of results.csv (Etas, Qs, Eta1, usable_energy_kWh, time_to_limit_h, "
         "water_depth, ...)";
}

namespace {

// A decimal number as a study writes one ("0.5", "-3", "1e-3"): no hex, no
// infinity, nothing after it.
bool isDecimal(const std::string& t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  // Digits on both sides of the point share one count, so ".5" and "5." pass while "." and "-" do
  // not.
  size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // An exponent needs a digit of its own: "1e-3" passes, "1e" and "1e+" do not.
    size_t exponent = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == t.size();
}

}  // namespace

Condition parseCondition(const std::string& text) {
  return parseCondition(text, {resultsColumns(), isTextColumn});
}

Condition parseCondition(const std::string& text, const ConditionColumns& columns) {
  const auto columnAt = [&](const std::string& name) {
    return static_cast<size_t>(std::find(columns.names.begin(), columns.names.end(), name) -
                               columns.names.begin());
  };
  Condition c;
  c.text = text;
  size_t i = 0;
  const auto skipSpaces = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  // Takes letters, digits, '_' and '.' and stops at anything else, so "Etas>=0.5" needs no blanks.
  // The word may be empty, which callers must test.
  const auto word = [&] {
    const size_t from = i;
    while (i < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' ||
            text[i] == '.')) {
      ++i;
    }
    return text.substr(from, i - from);
  };
  const auto next = [&](char ch) { return i < text.size() && text[i] == ch; };
  skipSpaces();
  const size_t nameStart = i;
  // has(FLAG), !has(FLAG)
  const bool negated = next('!');
  if (negated) ++i;
  const size_t wordStart = i;
  std::string name = word();
  // Only "has" with the bracket directly after it is the flag test; otherwise it is looked up as a
  // column name.
  if (name == "has" && next('(')) {
    ++i;
    skipSpaces();
    const size_t flagStart = i;
    c.word = word();
    skipSpaces();
    if (c.word.empty() || !next(')')) {
      throw ConditionError(text, flagStart, "a flag's name in has(...), as has(outlet_stuck)");
    }
    ++i;
    skipSpaces();
    if (i != text.size()) throw ConditionError(text, i, "nothing after has(...)");
    c.column = columnAt("flags");
    c.onText = true;
    c.op = negated ? Condition::Op::kHasNot : Condition::Op::kHas;
    return c;
  }
  if (negated) throw ConditionError(text, wordStart, "has(FLAG) after '!'");
  if (name.empty()) throw ConditionError(text, nameStart, "a column of results.csv first");
  c.column = columnAt(name);
  if (c.column >= columns.names.size()) {
    std::string known;
    for (const std::string& k : columns.names) known += (known.empty() ? "" : ", ") + k;
    throw ConditionError(text, nameStart,
                         "no column '" + name + "' (the columns are " + known + ")");
  }
  skipSpaces();
  const size_t opStart = i;
  if (next('<') || next('>')) {
    const bool less = next('<');
    ++i;
    // The '=' must follow at once. In "Etas < = 1" it is left to the value, which is then refused
    // as no number.
    const bool orEqual = next('=');
    if (orEqual) ++i;
    c.op = less ? (orEqual ? Condition::Op::kLessOrEqual : Condition::Op::kLess)
                : (orEqual ? Condition::Op::kGreaterOrEqual : Condition::Op::kGreater);
  } else if (next('=')) {
    ++i;
    if (next('=')) ++i;  // "==" as well
    c.op = Condition::Op::kEqual;
  } else if (next('!') && i + 1 < text.size() && text[i + 1] == '=') {
    i += 2;
    c.op = Condition::Op::kNotEqual;
  } else {
    throw ConditionError(text, opStart,
                         "a comparison (=, !=, <, >, <= or >=) after the column");
  }
  skipSpaces();
  const size_t valueStart = i;
  // The bound at `valueStart` keeps an empty value empty instead of running back over the
  // operator.
  size_t end = text.size();
  while (end > valueStart && text[end - 1] == ' ') --end;
  const std::string value = text.substr(valueStart, end - valueStart);
  if (columns.isText(name)) {
    if (c.op != Condition::Op::kEqual && c.op != Condition::Op::kNotEqual) {
      throw ConditionError(text, opStart,
                           name + " is text: = or != a word (" +
                               (columns.names == resultsColumns() ? "model = conserving" : "strategy = full_storage") +
                               ")" +
                               (name == "flags" ? ", or has(FLAG)" : ""));
    }
    // Quotes come off only as a matching pair of at least two characters, so a lone quote stays
    // part of the word. An empty word is allowed: "label =" holds for rows without a label.
    c.onText = true;
    // A word may be quoted: model == "conserving".
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
    // A label as results.csv shows it ('=x) is the label itself (=x).
    c.word = tssim::support::csvTextRead(quoted ? value.substr(1, value.size() - 2) : value);
    return c;
  }
  // The form is checked before the conversion because strtod also reads hex: "0x10" would be taken
  // as 16.
  if (!isDecimal(value)) {
    throw ConditionError(text, valueStart,
                         name + " is a number: a decimal number after the comparison" +
                             (value.empty() ? "" : ", not '" + value + "'"));
  }
  c.value = *numberOf(value);
  return c;
}

bool Condition::holds(const std::string& field) const {
  if (onText) {
    switch (op) {
      case Op::kEqual:
        return field == word;
      case Op::kNotEqual:
        return field != word;
      case Op::kHas:
      case Op::kHasNot: {
        // Flags are compared as whole words, so has(stuck) does not match outlet_stuck.
        std::istringstream flags(field);
        bool has = false;
        for (std::string f; flags >> f;) has = has || f == word;
        // For kHasNot this is true when the flag was not found, so a row with no flags at all
        // meets any !has(...).
        return has == (op == Op::kHas);
      }
      default:
        return false;
    }
  }
  const std::optional<double> v = numberOf(field);
  // A field without a number meets no comparison, not even !=: "Etas != 0.5" leaves out the rows
  // whose Etas is empty.
  if (!v) return false;
  switch (op) {
    case Op::kEqual:
      // Equality is with the digits in the field, with no tolerance: "0.333333" equals 0.333333
      // but not 0.3333333.
      return *v == value;
    case Op::kNotEqual:
      return *v != value;
    case Op::kLess:
      return *v < value;
    case Op::kGreater:
      return *v > value;
    case Op::kLessOrEqual:
      return *v <= value;
    case Op::kGreaterOrEqual:
      return *v >= value;
    default:
      return false;
  }
}

}  // namespace sweep

#pragma once
// The best designs of a study: its finished rows with no flag, ranked by a
// figure, among those that meet the conditions asked for.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sweep/store.h"

namespace sweep {

// A condition that cannot be read, with where it went wrong.
class ConditionError : public std::runtime_error {
 public:
  ConditionError(const std::string& text, size_t at, const std::string& what);
  size_t at() const { return at_; }  // 0-based character of the text
  // "--where " and the message, the text and a caret under the character.
  std::string told() const;

 private:
  std::string text_;
  size_t at_;
};

// A comparison of a results.csv column with a number: `water_depth<=8`.
struct Condition {
  enum class Op { kEqual, kLess, kGreater, kLessOrEqual, kGreaterOrEqual };
  std::string text;  // as given
  size_t column = 0;
  Op op = Op::kEqual;
  double value = 0;
  // Whether a row's field meets it: a field that is not a number never does.
  bool holds(const std::string& field) const;
};

Condition parseCondition(const std::string& text);

struct Selection {
  int64_t count = 10;
  std::string by = "Etas";  // "Qs", "Etas" or "Eta1"
  std::vector<Condition> where;
};

// Whether `name` is one of the figures: "Qs", "Etas", "Eta1".
bool isFigureName(const std::string& name);

// The study's [select], or the first ten by Etas where it has none.
Selection selectionOf(const StudyMeta& meta);

// The ranking as a table for a terminal (aligned) or as CSV, and the line
// (or lines) that tell what was left out and why.
struct Ranking {
  std::string by;                  // the figure ranked by
  std::vector<std::string> where;  // the conditions, as written
  std::string table;
  std::vector<int64_t> cases;  // the ranked cases, best first
  std::vector<std::string> leftOut;
};

Ranking rankBest(const std::vector<StoredCase>& cases, const StudyMeta& meta,
                 const Selection& selection, bool csv);

}  // namespace sweep

#pragma once
// The best designs of a study: its finished rows with no flag, ranked by a
// figure, among those that meet the conditions asked for.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "sweep/results_rows.h"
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
// A condition on a column of results.csv: a number column against a
// decimal number (=, !=, <, >, <=, >=), a text column (model, stability,
// reason, label, case_id, flags) equal or not to a word, or has(FLAG) and
// !has(FLAG) on the flags.
struct Condition {
  enum class Op {
    kEqual,
    kLess,
    kGreater,
    kLessOrEqual,
    kGreaterOrEqual,
    kNotEqual,
    kHas,     // the flags hold `word`
    kHasNot,  // they do not
  };
  std::string text;  // as given
  size_t column = 0;
  Op op = Op::kEqual;
  double value = 0;
  bool onText = false;  // compares the field's text with `word`
  std::string word;
  // Whether a row's field meets it: a number comparison is never met by a
  // field that is not a number.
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

// The ranking, made one row at a time: an export makes the rows once for
// its table, its ranking and its report.
class BestRanker {
 public:
  explicit BestRanker(Selection selection);
  void add(const ResultsRow& row);
  // The ranking of the rows added, which are the rows of `cases`.
  Ranking ranking(const std::vector<StoredCase>& cases, const StudyMeta& meta, bool csv) const;

 private:
  struct Ranked {
    double figure;
    int64_t number;
    std::vector<std::string> fields;
  };
  Selection selection_;
  size_t figureColumn_;
  std::vector<Ranked> best_;  // kept at most `count` long, best first
  std::map<std::string, int64_t> leftOut_;
  int64_t refused_ = 0, outside_ = 0, undefined_ = 0, heatOnlySeed_ = 0, ranked_ = 0;
  bool anyConserving_ = false;
};

Ranking rankBest(const std::vector<StoredCase>& cases, const StudyMeta& meta,
                 const Selection& selection, bool csv);

}  // namespace sweep

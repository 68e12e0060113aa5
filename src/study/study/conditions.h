#pragma once
// The conditions of a study's [select] and of `best --where`: a column of
// results.csv against a number or a word, as the study file and the
// command line write them.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>
#include <stdexcept>
#include <string>

#include "study/study/failure.h"

namespace sweep {

// A condition that cannot be read, with where it went wrong.
class ConditionError : public Failure {
 public:
  ConditionError(const std::string& text, size_t at, const std::string& what);
  size_t at() const { return at_; }  // 0-based character of the text
  // "--where " and the message, the text and a caret under the character.
  std::string told() const;

 private:
  std::string text_;
  size_t at_;
};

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

// The columns a condition may name (an operation study's table): each
// one's place among `names`, and whether it holds text. A name may hold
// dots (port.top.inlet_size).
struct ConditionColumns {
  std::vector<std::string> names;
  std::function<bool(const std::string& name)> isText;
};
Condition parseCondition(const std::string& text, const ConditionColumns& columns);


// Whether the designs can be ranked by column `name` of results.csv: any
// that holds numbers (not reason, model, stability, flags, label, case_id).
bool isRankableColumn(const std::string& name);

// What a ranking takes, for a message: "a numeric column of results.csv
// (Etas, Qs, Eta1, usable_energy_kWh, time_to_limit_h, ...)".
std::string rankableColumnsTold();

// A whole field read as a finite number, or nothing.
std::optional<double> numberOf(const std::string& text);

}  // namespace sweep

#include "sweep/best.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "sweep/results_csv.h"
#include "sweep/results_rows.h"

namespace sweep {
namespace {

const std::vector<std::string>& figureNames() {
  static const std::vector<std::string> names{"Qs", "Etas", "Eta1", "usable_energy_kWh",
                                              "time_to_limit_h"};
  return names;
}

size_t columnOf(const std::string& name) {
  const auto& columns = resultsColumns();
  return static_cast<size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
}

// A whole field read as a finite number, or nothing.
std::optional<double> numberOf(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The columns a ranked row shows: the varied values (the study's axes, or
// for a table the fields whose values differ), the model, the figures and
// the label where any row has one, and the case's identity.
std::vector<size_t> shownColumns(const std::vector<StoredCase>& cases, const StudyMeta& meta) {
  std::vector<size_t> out{columnOf("case")};
  std::vector<size_t> varied;
  bool anyLabel = false;
  if (!meta.axes.empty()) {
    for (const Axis& a : meta.axes) {
      if (!a.isModel()) varied.push_back(columnOf(std::string(tssim::caseFields()[a.field].name)));
    }
  } else {
    std::vector<std::optional<std::string>> first(tssim::kCaseFieldCount);
    std::vector<bool> differs(tssim::kCaseFieldCount, false);
    for (const StoredCase& c : cases) {
      const tssim::Case v = tssim::readCase(c.entry.tsDat).values;
      for (int i = 0; i < tssim::kCaseFieldCount; ++i) {
        const std::string text = tssim::caseFieldText(v, i);
        auto& f = first[static_cast<size_t>(i)];
        if (!f) f = text;
        if (*f != text) differs[static_cast<size_t>(i)] = true;
      }
    }
    for (int i = 0; i < tssim::kCaseFieldCount; ++i) {
      if (differs[static_cast<size_t>(i)]) varied.push_back(static_cast<size_t>(i) + 1);
    }
  }
  for (const StoredCase& c : cases) anyLabel = anyLabel || !c.entry.label.empty();
  out.insert(out.end(), varied.begin(), varied.end());
  for (const char* name : {"model", "Qs", "Etas", "Eta1", "usable_energy_kWh", "time_to_limit_h"}) {
    out.push_back(columnOf(name));
  }
  if (anyLabel) out.push_back(columnOf("label"));
  out.push_back(columnOf("case_id"));
  return out;
}

// The width of a text on a terminal: its UTF-8 characters.
size_t widthOf(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

ConditionError::ConditionError(const std::string& text, size_t at, const std::string& what)
    : std::runtime_error("'" + text + "': at character " + std::to_string(at + 1) + ": " + what),
      text_(text),
      at_(at) {}

std::string ConditionError::told() const {
  return "--where " + std::string(what()) + "\n  " + text_ + "\n  " + std::string(at_, ' ') + "^";
}

bool isFigureName(const std::string& name) {
  return std::find(figureNames().begin(), figureNames().end(), name) != figureNames().end();
}

Selection selectionOf(const StudyMeta& meta) {
  Selection s;
  if (meta.select) {
    s.count = meta.select->count;
    s.by = meta.select->by;
    for (const std::string& w : meta.select->where) s.where.push_back(parseCondition(w));
  }
  return s;
}

namespace {

// The columns of results.csv that hold text, not numbers.
bool isTextColumn(const std::string& name) {
  for (const char* t : {"reason", "model", "stability", "flags", "label", "case_id"}) {
    if (name == t) return true;
  }
  return false;
}

// A decimal number as a study writes one ("0.5", "-3", "1e-3"): no hex, no
// infinity, nothing after it.
bool isDecimal(const std::string& t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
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
    size_t exponent = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == t.size();
}

}  // namespace

Condition parseCondition(const std::string& text) {
  Condition c;
  c.text = text;
  size_t i = 0;
  const auto skipSpaces = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  const auto word = [&] {
    const size_t from = i;
    while (i < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) {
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
    c.column = columnOf("flags");
    c.onText = true;
    c.op = negated ? Condition::Op::kHasNot : Condition::Op::kHas;
    return c;
  }
  if (negated) throw ConditionError(text, wordStart, "has(FLAG) after '!'");
  if (name.empty()) throw ConditionError(text, nameStart, "a column of results.csv first");
  c.column = columnOf(name);
  if (c.column >= resultsColumns().size()) {
    std::string known;
    for (const std::string& k : resultsColumns()) known += (known.empty() ? "" : ", ") + k;
    throw ConditionError(text, nameStart,
                         "no column '" + name + "' (the columns are " + known + ")");
  }
  skipSpaces();
  const size_t opStart = i;
  if (next('<') || next('>')) {
    const bool less = next('<');
    ++i;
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
  size_t end = text.size();
  while (end > valueStart && text[end - 1] == ' ') --end;
  const std::string value = text.substr(valueStart, end - valueStart);
  if (isTextColumn(name)) {
    if (c.op != Condition::Op::kEqual && c.op != Condition::Op::kNotEqual) {
      throw ConditionError(text, opStart,
                           name + " is text: = or != a word (model = conserving)" +
                               (name == "flags" ? ", or has(FLAG)" : ""));
    }
    c.onText = true;
    // A word may be quoted: model == "conserving".
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
    c.word = quoted ? value.substr(1, value.size() - 2) : value;
    return c;
  }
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
        std::istringstream flags(field);
        bool has = false;
        for (std::string f; flags >> f;) has = has || f == word;
        return has == (op == Op::kHas);
      }
      default:
        return false;
    }
  }
  const std::optional<double> v = numberOf(field);
  if (!v) return false;
  switch (op) {
    case Op::kEqual:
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

BestRanker::BestRanker(Selection selection)
    : selection_(std::move(selection)), figureColumn_(columnOf(selection_.by)) {}

void BestRanker::add(const ResultsRow& row) {
  const auto better = [](const Ranked& a, const Ranked& b) {
    return a.figure != b.figure ? a.figure > b.figure : a.number < b.number;
  };
  const StoredCase& c = *row.stored;
  anyConserving_ = anyConserving_ || c.entry.model == tssim::Model::kConserving;
  if (c.row.status != 0 || !c.row.figures) {
    ++refused_;
    return;
  }
  const std::string& flags = row.flags();
  if (!flags.empty()) {
    const std::string first = flags.substr(0, flags.find(' '));
    ++leftOut_[first];
    if (flags == "heat_balance" && c.entry.model == tssim::Model::kSeed) ++heatOnlySeed_;
    return;
  }
  // A figure that does not exist (a limit never reached) ranks nowhere.
  if (row.fields[figureColumn_].empty()) {
    ++undefined_;
    return;
  }
  for (const Condition& w : selection_.where) {
    if (!w.holds(row.fields[w.column])) {
      ++outside_;
      return;
    }
  }
  ++ranked_;
  Ranked r{std::strtod(row.fields[figureColumn_].c_str(), nullptr), c.entry.number, {}};
  if (static_cast<int64_t>(best_.size()) == selection_.count && !better(r, best_.back())) return;
  r.fields = row.fields;
  best_.insert(std::upper_bound(best_.begin(), best_.end(), r, better), std::move(r));
  if (static_cast<int64_t>(best_.size()) > selection_.count) best_.pop_back();
}

Ranking rankBest(const std::vector<StoredCase>& cases, const StudyMeta& meta,
                 const Selection& selection, bool csv) {
  BestRanker ranker(selection);
  forEachResultsRow(cases, meta.baseNotes, [&](const ResultsRow& row) { ranker.add(row); });
  return ranker.ranking(cases, meta, csv);
}

Ranking BestRanker::ranking(const std::vector<StoredCase>& cases, const StudyMeta& meta,
                            bool csv) const {
  const Selection& selection = selection_;
  const std::vector<Ranked>& best = best_;
  Ranking out;
  out.by = selection.by;
  for (const Condition& w : selection.where) out.where.push_back(w.text);
  const std::vector<size_t> shown = shownColumns(cases, meta);
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> header{"rank"};
  for (size_t k : shown) header.push_back(resultsColumns()[k]);
  lines.push_back(header);
  for (size_t i = 0; i < best.size(); ++i) {
    out.cases.push_back(best[i].number);
    std::vector<std::string> line{std::to_string(i + 1)};
    for (size_t k : shown) line.push_back(best[i].fields[k]);
    lines.push_back(std::move(line));
  }
  if (csv) {
    for (const auto& line : lines) appendCsvRow(out.table, line);
  } else {
    std::vector<size_t> width(header.size(), 0);
    for (const auto& line : lines) {
      for (size_t k = 0; k < line.size(); ++k) width[k] = std::max(width[k], widthOf(line[k]));
    }
    // Numbers to the right, words (the model, a label) to the left.
    const auto leftAligned = [&](size_t k) {
      if (k == 0) return false;
      const std::string& name = resultsColumns()[shown[k - 1]];
      return name == "model" || name == "label";
    };
    for (const auto& line : lines) {
      std::string text;
      for (size_t k = 0; k < line.size(); ++k) {
        const std::string pad(width[k] - widthOf(line[k]), ' ');
        if (k > 0) text += "  ";
        text += leftAligned(k) ? line[k] + pad : pad + line[k];
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out.table += text + "\n";
    }
  }
  const std::string by = selection.by;
  out.leftOut.push_back(std::to_string(ranked_) + " of " + std::to_string(cases.size()) +
                        " finished cases ranked by " + by +
                        (best.size() < static_cast<size_t>(ranked_)
                             ? ", the best " + std::to_string(best.size()) + " shown"
                             : ""));
  std::string why;
  const auto add = [&](int64_t n, const std::string& what) {
    if (n > 0) why += (why.empty() ? "" : ", ") + std::to_string(n) + " " + what;
  };
  for (const tssim::FlagMeaning& f : tssim::rowFlagMeanings()) {
    const auto it = leftOut_.find(std::string(f.key));
    if (it != leftOut_.end()) add(it->second, std::string(f.key));
  }
  if (const auto it = leftOut_.find(kUncheckedFlag); it != leftOut_.end()) {
    add(it->second, kUncheckedFlag);
  }
  add(refused_, "refused");
  add(undefined_, "without " + by);
  add(outside_, "outside the conditions");
  if (!why.empty()) out.leftOut.push_back("not ranked: " + why);
  if (ranked_ == 0 && !cases.empty()) {
    out.leftOut.push_back(
        "no design is sound" + std::string(outside_ > 0 ? " within the conditions" : "") +
        ", so none is recommended: look at the flags in results.csv (their meanings are in the "
        "report and in doc/sweep.md), mend what they name (tssim-check CASE tells more of one case), and run the "
        "study again");
  }
  // Told where the seed's heat balance is what keeps most designs out.
  if (heatOnlySeed_ > 0 && !anyConserving_ && 2 * heatOnlySeed_ >= ranked_ + heatOnlySeed_) {
    out.leftOut.push_back(
        "the seed's model does not keep its heat balance (15 % off on the example), so its rows "
        "are flagged heat_balance: run the study with model = \"conserving\" (or vary model) to "
        "rank the designs by a model that does");
  }
  return out;
}

}  // namespace sweep

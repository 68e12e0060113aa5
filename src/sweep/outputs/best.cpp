/*
 * Picks the best finished cases by one figure in a single pass over the rows, and lays them out as
 * aligned text or CSV with sentences telling why others were left out. BestRanker::add() tests a
 * row for refusal, flags, a missing figure and the conditions, in that order; the first test it
 * fails counts it, and a row that passes may enter a short sorted list. ranking() reads the list
 * and the counters without changing them. The columns shown depend on labels and differing fields
 * in any row, so it must come after the last add().
 */
#include "sweep/outputs/best.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "study/rows/results_csv.h"
#include "study/rows/results_rows.h"

namespace sweep {
namespace {

// The columns a ranked row shows: the varied values (the study's axes, or
// for a table the fields whose values differ), the model, the figures and
// the label where any row has one, and the case's identity.
std::vector<size_t> shownColumns(const StudyMeta& meta, const std::vector<bool>& differs,
                                 bool anyLabel) {
  std::vector<size_t> out{columnOf("case")};
  if (!meta.axes.empty()) {
    for (const Axis& a : meta.axes) {
      // The model has a column of its own below, so as an axis it is passed over here.
      if (!a.isModel()) out.push_back(columnOf(a.name));
    }
  } else {
    for (int i = 0; i < tssim::kCaseFieldCount; ++i) {
      // One column stands before the case fields, so field i is column i + 1.
      if (differs[static_cast<size_t>(i)]) out.push_back(static_cast<size_t>(i) + 1);
    }
  }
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
  // Bytes of the form 10xxxxxx continue a character and are not counted: °C is three bytes and two
  // wide.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

Selection selectionOf(const StudyMeta& meta) {
  Selection s;
  if (meta.select) {
    s.count = meta.select->count;
    s.by = meta.select->by;
    s.ascending = meta.select->ascending;
    for (const std::string& w : meta.select->where) s.where.push_back(parseCondition(w));
  }
  return s;
}

// Members are initialised in the order the class declares them: selection_ has taken the argument
// before figureColumn_ reads its by.
BestRanker::BestRanker(Selection selection, const StudyMeta& meta)
    : selection_(std::move(selection)),
      figureColumn_(columnOf(selection_.by)),
      table_(meta.axes.empty()),
      firstTexts_(tssim::kCaseFieldCount),
      differs_(tssim::kCaseFieldCount, false) {}

void BestRanker::add(const ResultsRow& row) {
  const bool ascending = selection_.ascending;
  const auto better = [ascending](const Ranked& a, const Ranked& b) {
    // Equal figures go by the lower case number, so the ranking does not depend on the order of
    // the rows.
    if (a.figure == b.figure) return a.number < b.number;
    return ascending ? a.figure < b.figure : a.figure > b.figure;
  };
  const StoredCase& c = *row.stored;
  ++seen_;
  // Labels, differing fields and models are noted before a row can be turned away, so refused and
  // flagged rows count here too.
  anyLabel_ = anyLabel_ || !c.entry.label.empty();
  for (int i = 0; table_ && i < tssim::kCaseFieldCount; ++i) {
    const auto k = static_cast<size_t>(i);
    if (differs_[k]) continue;
    const std::string text = tssim::caseFieldText(row.values, i);
    if (seen_ == 1) firstTexts_[k] = text;
    differs_[k] = text != firstTexts_[k];
  }
  anyConserving_ = anyConserving_ || c.entry.model == tssim::Model::kConserving;
  if (c.row.status != 0 || !c.row.figures) {
    ++refused_;
    return;
  }
  const std::string& flags = row.flags();
  if (!flags.empty()) {
    // A row with several flags is counted once, under its first: "a b" counts for a.
    const std::string first = flags.substr(0, flags.find(' '));
    ++leftOut_[first];
    if (flags == tssim::flagKey(tssim::RowFlag::kHeatBalance) &&
        c.entry.model == tssim::Model::kSeed) {
      ++heatOnlySeed_;
    }
    return;
  }
  // A figure that does not exist (a limit never reached) ranks nowhere.
  const std::optional<double> figure = numberOf(row.fields[figureColumn_]);
  if (!figure) {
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
  Ranked r{*figure, c.entry.number, {}};
  // Once the list is full, a row no better than its last leaves before its fields are copied.
  if (static_cast<int64_t>(best_.size()) == selection_.count && !better(r, best_.back())) return;
  r.fields = row.fields;
  // With three kept at 0.9, 0.8 and 0.7, the greatest first, a 0.85 goes in second and 0.7 drops
  // out. std::move is only a cast, so upper_bound() still compares r whole.
  best_.insert(std::upper_bound(best_.begin(), best_.end(), r, better), std::move(r));
  if (static_cast<int64_t>(best_.size()) > selection_.count) best_.pop_back();
}

Ranking rankBest(Store& store, const StudyMeta& meta, const Selection& selection, bool csv) {
  BestRanker ranker(selection, meta);
  forEachResultsRow(store, rowContextOf(meta), [&](const ResultsRow& row) { ranker.add(row); });
  return ranker.ranking(meta, csv);
}

Ranking BestRanker::ranking(const StudyMeta& meta, bool csv) const {
  const Selection& selection = selection_;
  const std::vector<Ranked>& best = best_;
  Ranking out;
  out.by = selection.by;
  out.ascending = selection.ascending;
  for (const Condition& w : selection.where) out.where.push_back(w.text);
  std::vector<size_t> shown = shownColumns(meta, differs_, anyLabel_);
  // The column ranked by stands among them, before the identity.
  if (std::find(shown.begin(), shown.end(), figureColumn_) == shown.end()) {
    shown.insert(shown.end() - 1, figureColumn_);
  }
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
    // Positions in the printed line, where the rank comes first, not in shown.
    std::vector<size_t> label;
    for (size_t k = 0; k < header.size(); ++k) {
      if (header[k] == "label") label.push_back(k);
    }
    for (const auto& line : lines) appendCsvRow(out.table, line, label);
  } else {
    std::vector<size_t> width(header.size(), 0);
    for (const auto& line : lines) {
      for (size_t k = 0; k < line.size(); ++k) width[k] = std::max(width[k], widthOf(line[k]));
    }
    // Numbers to the right, words (the model, a label) to the left.
    const auto leftAligned = [&](size_t k) {
      // The rank has no entry in shown, so column k of the line is shown[k - 1].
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
  // ranked_ counts the rows that passed, even those since pushed off the list: 12 passed of 20
  // with ten kept reads "12 of 20 finished cases ranked by Etas, the best 10 shown".
  out.leftOut.push_back(std::to_string(ranked_) + " of " + std::to_string(seen_) +
                        " finished cases ranked by " + by +
                        (selection.ascending ? " (the least first)" : "") +
                        (best.size() < static_cast<size_t>(ranked_)
                             ? ", the best " + std::to_string(best.size()) + " shown"
                             : ""));
  std::string why;
  const auto add = [&](int64_t n, const std::string& what) {
    if (n > 0) why += (why.empty() ? "" : ", ") + std::to_string(n) + " " + what;
  };
  // Told in the order of rowFlagMeanings(), not the map's alphabetical one.
  for (const tssim::FlagMeaning& f : tssim::rowFlagMeanings()) {
    const auto it = leftOut_.find(std::string(f.key));
    if (it != leftOut_.end()) add(it->second, std::string(f.key));
  }
  add(refused_, "refused");
  add(undefined_, "without " + by);
  add(outside_, "outside the conditions");
  if (!why.empty()) out.leftOut.push_back("not ranked: " + why);
  if (ranked_ == 0 && seen_ > 0) {
    out.leftOut.push_back(
        "no design is sound" + std::string(outside_ > 0 ? " within the conditions" : "") +
        ", so none is recommended: look at the flags in results.csv (their meanings are in the "
        "report and in doc/sweep.md), mend what they name (tssim-check CASE tells more of one "
        "case), and run the study again");
  }
  // Told where the seed's heat balance is what keeps most designs out.
  if (heatOnlySeed_ > 0 && !anyConserving_ && 2 * heatOnlySeed_ >= ranked_ + heatOnlySeed_) {
    // The condition comes to heatOnlySeed_ >= ranked_: 6 rows held back by that flag alone against
    // 5 ranked gives 12 >= 11, while 4 against 5 would need 8 >= 9 and gives no advice.
    out.leftOut.push_back(
        "the seed's model does not keep its heat balance (15 % off on the example), so its rows "
        "are flagged heat_balance: run the study with model = \"conserving\" (or vary model) to "
        "rank the designs by a model that does");
  }
  return out;
}

}  // namespace sweep

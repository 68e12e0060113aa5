#pragma once
// The best designs of a study: its finished rows with no flag, ranked by a
// figure, among those that meet the conditions asked for.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "study/rows/results_rows.h"
#include "study/store/store.h"
#include "study/study/conditions.h"

namespace sweep {

struct Selection {
  int64_t count = 10;
  std::string by = "Etas";  // any numeric column of results.csv
  bool ascending = false;   // the least first
  std::vector<Condition> where;
};

// The study's [select], or the first ten by Etas where it has none.
Selection selectionOf(const StudyMeta& meta);

// The ranking as a table for a terminal (aligned) or as CSV, and the line
// (or lines) that tell what was left out and why.
struct Ranking {
  std::string by;                  // the figure ranked by
  bool ascending = false;          // the least first
  std::vector<std::string> where;  // the conditions, as written
  std::string table;
  std::vector<int64_t> cases;  // the ranked cases, best first
  std::vector<std::string> leftOut;
};

// The ranking, made one row at a time: an export makes the rows once for
// its table, its ranking and its report.
class BestRanker {
 public:
  // `meta`: the study whose rows it is given (a table's shown columns are
  // the fields whose texts differ between its rows).
  BestRanker(Selection selection, const StudyMeta& meta);
  void add(const ResultsRow& row);
  // The ranking of the rows added, which are every finished row of the study.
  Ranking ranking(const StudyMeta& meta, bool csv) const;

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
  int64_t seen_ = 0;
  // What the shown columns depend on: for a table, the fields whose texts
  // differ between rows; a label in any row.
  bool table_;
  std::vector<std::string> firstTexts_;
  std::vector<bool> differs_;
  bool anyLabel_ = false;
  bool anyConserving_ = false;
};

// The ranking of every finished case of `store`, read one batch at a time.
Ranking rankBest(Store& store, const StudyMeta& meta, const Selection& selection, bool csv);

}  // namespace sweep

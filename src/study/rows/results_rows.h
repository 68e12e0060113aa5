#pragma once
// The rows of results.csv, made one at a time from the stored cases: the
// CSV, the ranking of the best designs and the report read the same fields.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "study/store/store.h"
#include "study/study/columns.h"
#include "tssim/run_checks.h"

namespace sweep {

// One row: its fields as results.csv writes them, and its checks (none for a
// case the model never started).
struct ResultsRow {
  const StoredCase* stored = nullptr;
  tssim::Case values;  // the case's, as tssim reads its file
  std::vector<std::string> fields;
  std::optional<tssim::RowChecks> checks;
  // The row's flags, space-separated; empty for a clean row.
  const std::string& flags() const { return fields[flagsColumn()]; }
  static size_t flagsColumn();
  // The column of case field `field` (after the case number).
  static size_t caseFieldColumn(int field) { return 1 + static_cast<size_t>(field); }
};

// What every row of a study carries from the study: its base file had
// reading notes; it gives its flows as charge_hours. A bare flag is the
// notes alone.
struct RowContext {
  bool baseNotes = false;
  bool chargeHours = false;
  RowContext(bool notes = false, bool hours = false)  // NOLINT: a flag is a context
      : baseNotes(notes), chargeHours(hours) {}
};
inline RowContext rowContextOf(const StudyMeta& meta) {
  return {meta.baseNotes, meta.chargeHours};
}

// The row of one case (pointing at it).
ResultsRow rowOf(const StoredCase& c, const RowContext& context);

// Calls `each` with the row of every case, in order.
void forEachResultsRow(const std::vector<StoredCase>& cases, const RowContext& context,
                       const std::function<void(const ResultsRow&)>& each);
// The same for every finished case of `store`, read one batch at a time (a
// study of millions in the memory of a batch); returns how many.
int64_t forEachResultsRow(Store& store, const RowContext& context,
                          const std::function<void(const ResultsRow&)>& each);

// The text of case field `field` of `c` (read as `values`) as its row
// writes it. A study's axis values are shown as the rows write them (a
// study may write 72.0 for the 72 of a row, 0.30000000000000004 for its
// 0.3): each the text of the first case at its level; the study's own text
// where no case has it.
std::string fieldTextOf(const StoredCase& c, const tssim::Case& values, int field);

// Values spaced by a constant ratio and not by a constant step.
bool logSpaced(const std::vector<std::string>& texts);

}  // namespace sweep

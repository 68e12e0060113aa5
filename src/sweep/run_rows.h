#pragma once
// The finished cases of a new study and their rows, kept by the run as its
// batches are committed (on the committing thread, between commits): the
// table, the ranking, the report and the charts then need neither read them
// back from the database nor make the rows after the last case.

#include <optional>
#include <set>
#include <vector>

#include "sweep/results_rows.h"
#include "sweep/store.h"

namespace sweep {

class RunRows {
 public:
  // `pending`: the study's cases, in case order, every one of them to run.
  RunRows(const std::vector<CaseEntry>& pending, bool baseNotes);
  RunRows(const RunRows&) = delete;
  RunRows& operator=(const RunRows&) = delete;

  // A committed batch (its pictures taken already).
  void add(std::vector<CaseRow>& batch);
  // Before finish(): the cases of `numbers` that are among the run's, once
  // every one of them is committed (else nothing).
  std::optional<std::vector<StoredCase>> committedOf(const std::set<int64_t>& numbers) const;
  // After finish(): the finished cases in case order, as the store keeps
  // them, and the rows made from them.
  const std::vector<StoredCase>& cases() const { return cases_; }
  const std::vector<ResultsRow>& rows() const { return rows_; }
  // Puts the cases and rows in order, after which `pending` is not read
  // again; throws when a case is missing.
  void finish();

 private:
  std::optional<size_t> placeOf(int64_t number) const;  // in pending_

  const std::vector<CaseEntry>& pending_;
  bool baseNotes_;
  std::vector<std::optional<StoredCase>> kept_;  // by place in pending_
  std::vector<std::optional<ResultsRow>> made_;  // the row of kept_[i]
  std::vector<StoredCase> cases_;
  std::vector<ResultsRow> rows_;
};

}  // namespace sweep

#include "sweep/run_rows.h"

#include <algorithm>
#include <stdexcept>

namespace sweep {

RunRows::RunRows(const std::vector<CaseEntry>& pending, bool baseNotes)
    : pending_(pending), baseNotes_(baseNotes), kept_(pending.size()), made_(pending.size()) {}

void RunRows::add(std::vector<CaseRow>& batch) {
  for (CaseRow& r : batch) {
    const auto at =
        std::lower_bound(pending_.begin(), pending_.end(), r.number,
                         [](const CaseEntry& e, int64_t number) { return e.number < number; });
    if (at == pending_.end() || at->number != r.number) {
      throw std::logic_error("a committed row is not one of the run's cases");
    }
    const auto i = static_cast<size_t>(at - pending_.begin());
    kept_[i] = StoredCase{*at, std::move(r)};
    made_[i] = rowOf(*kept_[i], baseNotes_);
  }
}

void RunRows::finish() {
  cases_.reserve(kept_.size());
  rows_.reserve(kept_.size());
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (!kept_[i] || !made_[i]) throw std::logic_error("a case of the run was not committed");
    cases_.push_back(std::move(*kept_[i]));
    rows_.push_back(std::move(*made_[i]));
  }
  kept_.clear();
  made_.clear();
  // Each row points at its case where it now lies.
  for (size_t i = 0; i < rows_.size(); ++i) rows_[i].stored = &cases_[i];
}

}  // namespace sweep

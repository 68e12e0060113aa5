/*
 * Files each committed case and its row in the slot that its number has in the run's pending list,
 * then moves both into plain vectors once the run is over. add() and committedOf() work on the
 * slots, which finish() empties, so both belong before it; cases() and rows() are filled by it.
 */
#include "sweep/run_rows.h"

#include <algorithm>
#include <stdexcept>

namespace sweep {

RunRows::RunRows(const std::vector<CaseEntry>& pending, bool baseNotes)
    : pending_(pending), baseNotes_(baseNotes), kept_(pending.size()), made_(pending.size()) {}

std::optional<size_t> RunRows::placeOf(int64_t number) const {
  // The binary search needs pending_ sorted by number: for 7 in {2, 5, 9} it lands on 9, which is
  // not equal, so nothing is returned.
  const auto at = std::lower_bound(pending_.begin(), pending_.end(), number,
                                   [](const CaseEntry& e, int64_t n) { return e.number < n; });
  if (at == pending_.end() || at->number != number) return std::nullopt;
  return static_cast<size_t>(at - pending_.begin());
}

std::optional<std::vector<StoredCase>> RunRows::committedOf(
    const std::set<int64_t>& numbers) const {
  std::vector<size_t> places;
  for (int64_t number : numbers) {
    const std::optional<size_t> i = placeOf(number);
    if (!i) continue;
    if (!kept_[*i]) return std::nullopt;  // asked again after the next commit
    places.push_back(*i);
  }
  std::vector<StoredCase> out;
  for (size_t i : places) out.push_back(*kept_[i]);
  return out;
}

void RunRows::add(std::vector<CaseRow>& batch) {
  for (CaseRow& r : batch) {
    const std::optional<size_t> place = placeOf(r.number);
    if (!place) throw std::logic_error("a committed row is not one of the run's cases");
    const size_t i = *place;
    kept_[i] = StoredCase{pending_[i], std::move(r)};
    made_[i] = rowOf(*kept_[i], baseNotes_);
  }
}

void RunRows::finish() {
  cases_.reserve(kept_.size());
  rows_.reserve(kept_.size());
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (!kept_[i] || !made_[i]) throw std::logic_error("a case of the run was not committed");
    // Moving a case out leaves its row's pointer on the old slot, hence the loop after the
    // clearing.
    cases_.push_back(std::move(*kept_[i]));
    rows_.push_back(std::move(*made_[i]));
  }
  kept_.clear();
  made_.clear();
  // Each row points at its case where it now lies.
  for (size_t i = 0; i < rows_.size(); ++i) rows_[i].stored = &cases_[i];
}

}  // namespace sweep

#include "study/study/verdicts.h"

#include <bit>

#include "tssim/run_checks.h"

namespace sweep {

tssim::Verdict StabilityVerdicts::verdictFor(const tssim::Case& c, const tssim::DerivedNumbers& d,
                                             int zoneCells, tssim::Model model) {
  const Key key{static_cast<int>(model),
                c.nodeCount,
                zoneCells,
                c.stepCount,
                std::bit_cast<uint32_t>(d.K),
                std::bit_cast<uint32_t>(d.L)};
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto it = known_.find(key); it != known_.end()) return it->second;
  }
  // Worked out outside the lock: two threads may both work out one verdict,
  // and agree.
  const tssim::Verdict verdict = tssim::stabilityVerdictOf(c, d, zoneCells, model, turnovers_);
  const std::lock_guard<std::mutex> lock(mutex_);
  // A study whose every case differs in these would keep a verdict a case:
  // the cache starts again when full instead (a verdict forgotten is worked
  // out again, the same).
  if (known_.size() >= kMostKnown) known_.clear();
  known_.emplace(key, verdict);
  return verdict;
}

}  // namespace sweep

#pragma once
// The stability verdicts of a study's cases, shared between them: the
// update operator of either model depends only on N, the zone at step 1, S
// and the floats K and L, so cases that agree on those have one verdict, worked out
// once (its eigenvalues cost more than a small case's run).

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>

#include "tssim/run.h"
#include "tssim/run_checks.h"

namespace sweep {

class StabilityVerdicts {
 public:
  explicit StabilityVerdicts(int32_t turnovers = tssim::kDefaultTurnovers)
      : turnovers_(turnovers) {}
  int32_t turnovers() const { return turnovers_; }
  // The verdict of a case run with `model`, whose zone at step 1 had
  // `zoneCells` nodes. Safe to call from many threads.
  tssim::Verdict verdictFor(const tssim::Case& c, const tssim::DerivedNumbers& d, int zoneCells,
                            tssim::Model model);

 private:
  using Key = std::tuple<int, int, int, int32_t, uint32_t, uint32_t>;  // model, N, m, S, K, L
  static constexpr size_t kMostKnown = 1 << 14;
  int32_t turnovers_;
  std::mutex mutex_;
  std::map<Key, tssim::Verdict> known_;
};

}  // namespace sweep

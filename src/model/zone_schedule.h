#pragma once
// The zone size of every step of a run, worked out once: m depends on the
// step number alone (not on theta), never falls, and changes at most N - 1
// times, so the steps at which it changes make a table of at most N entries
// (never one entry per step: S can be two thousand million).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tssim::model {

class ZoneSchedule {
 public:
  // m(n) = zoneOfStep(depthAtStart, N, dt, n).cells for
  // n = 1 .. stepCount.
  ZoneSchedule(int nodeCount, double depthAtStart, float timeStep, int32_t stepCount);

  // m of step n; steps are asked for in increasing order (the cursor only
  // moves forward, so each call costs a comparison or two).
  int zoneAt(int32_t step) {
    while (cursor_ + 1 < changes_.size() && changes_[cursor_ + 1].step <= step) ++cursor_;
    return changes_.empty() ? 0 : changes_[cursor_].zone;
  }

  // The number of changes the table holds, for tests.
  size_t changeCount() const { return changes_.size(); }

 private:
  struct Change {
    int32_t step;  // the first step with this zone size
    int zone;
  };
  std::vector<Change> changes_;
  size_t cursor_ = 0;
};

}  // namespace tssim::model

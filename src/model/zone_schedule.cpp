#include "model/zone_schedule.h"

#include "model/mixing_zone.h"

namespace tssim::model {

// f(n) = depthAtStart + (dt 0.4) n rounded to float never falls as n grows
// (dt > 0), and neither does m = trunc(N f) limited to 0..N-1; so the first
// step with a larger zone than step a has is found by bisection.
ZoneSchedule::ZoneSchedule(int nodeCount, double depthAtStart, float timeStep, int32_t stepCount) {
  const auto zoneOf = [&](int32_t n) {
    return zoneOfStep(depthAtStart, nodeCount, timeStep, n).cells;
  };
  if (stepCount < 1) return;
  int32_t step = 1;
  int zone = zoneOf(1);
  changes_.push_back({1, zone});
  while (step < stepCount && zone < nodeCount - 1) {
    if (zoneOf(stepCount) == zone) break;  // no change left
    // The first n in (step, stepCount] with zoneOf(n) > zone.
    int32_t lo = step, hi = stepCount;  // zoneOf(lo) == zone < zoneOf(hi)
    while (hi - lo > 1) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (zoneOf(mid) > zone) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    step = hi;
    zone = zoneOf(hi);
    changes_.push_back({step, zone});
  }
}

}  // namespace tssim::model

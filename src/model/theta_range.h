#pragma once
// The range of theta a run goes through, kept by the run's own loop for an
// observer that asks for it, without a call or a view per step: the seed's
// loop widens the column's as its update writes it (in the update's
// registers), the conserving loop in a pass over the column's new values;
// the steps keep the zone's and the outlet's.

#include <span>

#include "model/update_kernel.h"
#include "tssim/observer.h"

namespace tssim::model {

class RangeKeeper {
 public:
  // The range of the values kept apart from the column: those of the zone
  // (all its nodes hold one) and the outlet's, which the steps keep
  // themselves (runSteps).
  void add(const ThetaRange& points);
  // The column below the zone as the step left it.
  void addColumn(std::span<const double> column);

  // The column's range so far, and where an update puts it widened by a
  // step's new values; that becomes the range only once the step is known
  // to have succeeded (a diverged run's range is that of the steps before
  // the one that diverged).
  const RangeLanes& columnLanes() const { return lanes_[current_]; }
  RangeLanes& nextColumnLanes() { return lanes_[current_ ^ 1]; }
  void takeNextColumnLanes() { current_ ^= 1; }

  ThetaRange range() const;

 private:
  // The column's lanes (folded into one range only in range()); the zone,
  // the outlet and short columns apart. Every node starts at 0.
  RangeLanes lanes_[2];
  int current_ = 0;
  double low_ = 0, high_ = 0;
  double lowOutlet_ = 0, highOutlet_ = 0;
};

}  // namespace tssim::model

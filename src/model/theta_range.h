#pragma once
// The range of theta a run goes through, kept by the run's own loop for an
// observer that asks for it: a pass over the new values of each step,
// without a call or a view per step.

#include <span>

#include "tssim/observer.h"

namespace tssim::model {

class RangeKeeper {
 public:
  // After a step: the zone's value (all its nodes hold it), the column below
  // it as the step left it, and the outlet's theta.
  void add(double zoneTheta, std::span<const double> column, double outletTheta);
  ThetaRange range() const;

 private:
  // Eight lanes each for the column (folded into one range only in
  // range()); the zone, the outlet and short columns apart. Every node
  // starts at 0.
  alignas(32) double lowLanes_[8] = {};
  alignas(32) double highLanes_[8] = {};
  double low_ = 0, high_ = 0;
  double lowOutlet_ = 0, highOutlet_ = 0;
};

}  // namespace tssim::model

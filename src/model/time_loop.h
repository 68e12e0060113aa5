#pragma once
// The time loop of one run: the tank state and the working set that makes a
// step cheap, bit for bit the same as the plain loop.
//
// Three things are kept lazily. The nodes of the mixing zone all hold the
// mixed theta after every step, so they are not written node by node: the
// zone's end and value are remembered, and the nodes are filled in only
// when somebody looks at the whole profile (a capture, the end of the run).
// The copy-back is a swap: the update writes the other buffer, which then
// becomes theta; after every copy-back thetaNew equals theta on nodes 1..N,
// so thetaNew is also rebuilt only when the state is looked at. And the
// terms D and A of each node, which only the state shows, are worked out
// again from the inputs of the node's last update when it joins the zone
// or the state is looked at, instead of being stored by every update.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "case/derivation.h"
#include "model/tank_state.h"
#include "model/theta_range.h"
#include "model/update_kernel.h"
#include "model/zone_schedule.h"
#include "tssim/case.h"

namespace tssim::model {

// The arrays the update reads and writes, in one block at fixed distances.
// A load whose address lies a multiple of 4 KiB from that of a store still
// in flight waits for the store (the processor first compares the low 12
// bits only). The update loads theta a few nodes ahead of where it stores
// the other buffer and the half-terms, so two arrays whose distance is
// within some forty doubles of a multiple of 4 KiB slow every node; apart
// (a heap block and a stack array, say) their distance, and the run's
// speed, would change from run to run. Here the two theta buffers lie 2 KiB
// (mod 4 KiB) apart and the half-terms 1 KiB from either.
struct UpdateBuffers {
  static constexpr size_t kPad = 1280 - kThetaSlots;  // doubles: 10 KiB per theta
  static_assert(kThetaSlots <= 1280);
  alignas(64) std::array<double, kThetaSlots> theta0{};
  std::array<double, kPad> pad0{};
  std::array<double, kThetaSlots> theta1{};
  std::array<double, kPad + 128> pad1{};
  std::array<double, kTermSlots> halfPrevious{};  // (D - A) * 0.5 of the step before
  alignas(64) std::array<float, kTermSlots> diffusion{};
  alignas(64) std::array<float, kTermSlots> advection{};
};

// Where working out the terms of past updates again puts the new values it
// also computes.
struct TermScratch {
  std::array<double, kThetaSlots> theta{};
  std::array<double, kTermSlots> halfPrevious{};
};

class TimeLoop {
 public:
  TimeLoop(const Case& c, const Derivation& d, UpdateKernel kernel);

  // Advances to the next step number, through the copy-back. Returns false
  // when a new value is not finite.
  bool step() { return advance<false>(); }
  // The same step, which also widens the range given to keepRange.
  bool stepKeepingRange() { return advance<true>(); }

  int32_t stepNumber() const { return s_->stepNumber; }
  int nodeCount() const { return nodeCount_; }
  // theta of the outlet node N after the last step.
  double outletTheta() const { return current_[nodeCount_]; }

  // The state with every field as specified (fills the zone in first).
  TankState& state();
  // theta of nodes 1..N, the zone filled in, without touching the rest of
  // the state: writing the zone's value into its own nodes changes nothing,
  // since every later read of them goes through the zone.
  std::span<const double> settledNodes();
  // The state without filling in: its counters and scalars are as specified,
  // its theta arrays are not.
  TankState& unsettledState() { return *s_; }

  // Where stepKeepingRange() widens the range of the column's new values,
  // as its update writes them (see RangeKeeper).
  void keepRange(RangeKeeper* range) { range_ = range; }
  // After a step that succeeded: its column's values join the kept range. A
  // step that updated nothing left the column as it was, already in the
  // range.
  void rangeTakesStep() {
    if (rangeWidened_) range_->takeNextColumnLanes();
  }
  double zoneTheta() const { return zoneValue_; }

 private:
  void initTankState(const Case& c, const Derivation& d);
  // The operations of one step, in their order.
  void computeMixingZone();  // f, m, the zone mean, the mixed theta
  void sumNextZoneAhead();
  void setBottomGhosts();              // theta[N+1], theta[N+2]
  void keepJoinedTerms(bool updates);  // D and A of nodes this step leaves alone
  template <bool kRange>
  bool advance();
  template <bool kRange>
  bool updateBelowZone();  // nodes m+1..N into the other buffer (widening the range)
  void copyBack();
  void workOutTerms(int first, int last);  // D and A from the last update's inputs
  void fillMixingZone();

  // theta[i] as specified, the lazily kept zone included.
  double thetaAt(int i) const { return i >= 1 && i <= zoneEnd_ ? zoneValue_ : current_[i]; }

  std::unique_ptr<TankState> s_;
  std::unique_ptr<UpdateBuffers> buffers_;  // theta and the terms while the loop runs
  std::unique_ptr<TermScratch> scratch_;
  int termsFrom_ = -1;         // the first node of the last update whose D and A are not kept yet
  double* current_ = nullptr;  // theta
  double* other_ = nullptr;    // where the update writes
  int nodeCount_;
  UpdateConstants constants_{};
  UpdateKernel kernel_;
  RangedUpdateKernel rangedKernel_;
  RangeKeeper* range_ = nullptr;
  bool rangeWidened_ = false;  // whether the last step's update widened range_'s next lanes
  ZoneSchedule schedule_;
  int zoneEnd_;  // nodes 1..zoneEnd_ hold zoneValue_, whatever the buffer says
  double zoneValue_ = 0.0;
  int64_t aheadStep_ = -1;  // the step and uniform count aheadSum_ belongs to
  int aheadUniform_ = -1;
  double aheadSum_ = 0.0;
  int decayNodes_ = -1;  // the zone size fraction_ and decay_ belong to
  float fraction_ = 0;
  double decay_ = 0.0;
};

}  // namespace tssim::model

#pragma once
// What a run keeps: five snapshot profiles spread over the turnover, the
// profile at the supply limit, and the three performance figures.

#include <array>
#include <cstdint>
#include <optional>

#include "case/derivation.h"
#include "model/tank_state.h"
#include "model/time_loop.h"
#include "tssim/observer.h"
#include "tssim/run.h"

namespace tssim::model {

// Everything recordStep needs besides the state.
struct CaptureContext {
  int nodeCount;
  int32_t snapshotInterval;
  float limitTheta;
  const std::array<float, kProfileCapacity>& nodeHeights;
  Profiles& profiles;
  Figures& figures;
  tssim::RunObserver* observer;  // told of each capture, when set
  int32_t* limitStep;            // receives the step of the limit capture
};

// The mean of theta over nodes 1..N, accumulated in single precision.
float meanExcessTheta(const TankState& s, int nodeCount);

// Whether step n takes a snapshot.
bool snapshotDue(const TankState& s, const CaptureContext& c, int32_t n);
// The snapshot of step n, from a settled state; false when not finite.
bool takeSnapshot(TankState& s, const CaptureContext& c, int32_t n);
// The limit profile of step n and the figures Etas and Qs, from a settled
// state whose outflow sum includes step n; false when not finite.
bool takeLimit(TankState& s, const CaptureContext& c, int32_t n);

// After the copy-back of every step: the snapshot when due, the outflow sum,
// the limit capture. Returns false when a value to be kept is not finite.
bool recordStep(TimeLoop& loop, const CaptureContext& c);

// After the last step: Eta1. Returns false when it is not finite.
bool finalizeResults(const TankState& s, const CaptureContext& c);

}  // namespace tssim::model

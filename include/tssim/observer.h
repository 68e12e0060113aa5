#pragma once
// Watching a run as it goes: every step, every capture, and a way to stop.

#include <cstdint>
#include <span>

namespace tssim {

// What a step leaves. The mixing zone is told as everywhere in the
// library: its size in cells, `zoneCells` (the whole cells, m), and its
// share of the depth, `zoneShare` (f, as the model takes it: m / N for the
// seed's, N f whole cells and a part over N for the conserving one).
struct StepView {
  int32_t step;  // 1..S
  union {
    int zoneCells;  // m, the whole cells of the mixing zone
    // The name before 1.1; goes in the next version.
    [[deprecated("zoneCells")]] int zoneNodes;
  };
  double outletTheta;  // theta of node N
  // theta of nodes 1..N (the zone filled in), for an observer whose
  // wantsProfile() is true; empty otherwise.
  std::span<const double> profile;
  double zoneShare = 0;  // f, the zone's share of the depth
};

// The range of theta over a run: of every node at every step (the zone's
// nodes and those below it, as each step left them), and of the outlet
// node's alone. Every node starts at 0, so a range always holds 0.
struct ThetaRange {
  double minTheta = 0;
  double maxTheta = 0;
  double minOutlet = 0;
  double maxOutlet = 0;
};

enum class CaptureKind : uint8_t { kSnapshot, kLimit };

// A profile the run keeps: positions 0..N (position j is node j + 1, the last
// one the bottom ghost) against the dimensionless height of each position.
struct CaptureView {
  CaptureKind kind;
  int index;     // 0..4 for a snapshot, 0 for the limit profile
  int32_t step;  // the step it was taken after
  std::span<const float> profile;
  std::span<const float> heights;
};

enum class StepAction : uint8_t { kContinue, kStop };

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Asked once, before the first step: true to receive the whole settled
  // profile in every StepView (it costs a pass over the nodes per step).
  virtual bool wantsProfile() const { return false; }
  // Asked once, before the first step: onStep comes after step 1 and after
  // every step that is a multiple of this (1, the default: every step). At
  // a few hundred nanoseconds a step, a call per step is a measurable part
  // of a small case.
  virtual int32_t stepInterval() const { return 1; }
  // Asked once, before the first step: true to have the run keep the range
  // of theta over every node and step, which it gives to onRange when it
  // ends, however it ends (a diverged run's range is that of the steps
  // before the one that diverged). The loop reads each step's new values
  // once more for it, which costs less than a call per step.
  virtual bool wantsRange() const { return false; }
  virtual void onRange(const ThetaRange& range) { (void)range; }
  // Asked once, before the first step: false for an observer that watches
  // captures only. The run then makes no call per step (at a few hundred
  // nanoseconds a step that call is a measurable part of a small case), and
  // such an observer cannot stop the run.
  virtual bool wantsSteps() const { return true; }
  // After the steps of stepInterval(), when wantsSteps() is true. kStop ends
  // the run, which is then refused as `cancelled`.
  virtual StepAction onStep(const StepView& step) {
    (void)step;
    return StepAction::kContinue;
  }
  // After a profile is captured, before the step's onStep.
  virtual void onCapture(const CaptureView& capture) { (void)capture; }
};

}  // namespace tssim

#pragma once
// Watching a run as it goes: every step, every capture, and a way to stop.

#include <cstdint>
#include <span>

namespace tssim {

// What a step leaves.
struct StepView {
  int32_t step;        // 1..S
  int zoneNodes;       // m, the nodes of the mixing zone
  double outletTheta;  // theta of node N
  // theta of nodes 1..N (the zone filled in), for an observer whose
  // wantsProfile() is true; empty otherwise.
  std::span<const double> profile;
  // For an observer whose wantsColumn() is true: theta of the zone's nodes
  // (they all hold it) and of the nodes below it, m+1..N, as the step left
  // them; zero and empty otherwise. It costs nothing per step.
  double zoneTheta;
  std::span<const double> column;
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
  // Asked once, before the first step: true to receive the zone's theta and
  // the column below it in every StepView.
  virtual bool wantsColumn() const { return false; }
  // Asked once, before the first step: false for an observer that watches
  // captures only. The run then makes no call per step (at a few hundred
  // nanoseconds a step that call is a measurable part of a small case), and
  // such an observer cannot stop the run.
  virtual bool wantsSteps() const { return true; }
  // After every step, when wantsSteps() is true. kStop ends the run, which
  // is then refused as `cancelled`.
  virtual StepAction onStep(const StepView& step) {
    (void)step;
    return StepAction::kContinue;
  }
  // After a profile is captured, before the step's onStep.
  virtual void onCapture(const CaptureView& capture) { (void)capture; }
};

}  // namespace tssim

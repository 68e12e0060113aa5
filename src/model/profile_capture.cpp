#include "model/profile_capture.h"

#include <cmath>
#include <span>

namespace tssim::model {
namespace {

// Position j holds theta[j + 1]: position N is the bottom ghost.
bool captureProfile(const TankState& s, int nodeCount, Profile& profile) {
  bool finite = true;
  for (int j = 0; j <= nodeCount; ++j) {
    const float v = static_cast<float>(s.theta[static_cast<size_t>(j + 1)]);
    profile[static_cast<size_t>(j)] = v;
    finite = finite && std::isfinite(v);
  }
  return finite;
}

void tell(const CaptureContext& c, tssim::CaptureKind kind, int index, int32_t step,
          const Profile& profile) {
  if (c.observer == nullptr) return;
  const auto points = static_cast<size_t>(c.nodeCount + 1);
  c.observer->onCapture({kind, index, step, std::span(profile).first(points),
                         std::span(c.nodeHeights).first(points)});
}

}  // namespace

float meanExcessTheta(const TankState& s, int nodeCount) {
  float acc = 0;
  for (int i = 1; i <= nodeCount; ++i) {
    acc = static_cast<float>(static_cast<double>(acc) + s.theta[static_cast<size_t>(i)]);
  }
  return static_cast<float>(static_cast<double>(acc) / nodeCount);
}

bool snapshotDue(const TankState& s, const CaptureContext& c, int32_t n) {
  // More than five snapshots fall due only for a few short runs (S = 6 to 9,
  // 12 to 14, 18, 19, 24): the first five are kept, the later ones are not.
  // Snapshot k (from 0) falls due at step (k + 1) * interval, the (k + 1)-th
  // multiple: compared, not divided, since a division each step would wait
  // for the divider that the zone sum uses.
  return s.snapshotIndex < kSnapshotCount &&
         n == static_cast<int64_t>(s.snapshotIndex + 1) * c.snapshotInterval;
}

bool takeSnapshot(TankState& s, const CaptureContext& c, int32_t n) {
  Profile& snapshot = c.profiles.snapshots[static_cast<size_t>(s.snapshotIndex)];
  if (!captureProfile(s, c.nodeCount, snapshot)) return false;
  tell(c, tssim::CaptureKind::kSnapshot, s.snapshotIndex, n, snapshot);
  ++s.snapshotIndex;
  return true;
}

bool takeLimit(TankState& s, const CaptureContext& c, int32_t n) {
  if (!captureProfile(s, c.nodeCount, c.profiles.limit)) return false;
  tell(c, tssim::CaptureKind::kLimit, 0, n, c.profiles.limit);
  s.limitCaptured = 1;
  *c.limitStep = n;
  // theta is the excess over the initial temperature as a share of the
  // inlet's, so the inlet's theta is 1 and the share held is the mean itself.
  const float mean = meanExcessTheta(s, c.nodeCount);
  c.figures.Etas = mean;
  c.figures.Qs = static_cast<float>(static_cast<double>(mean) + s.outflowSum);
  return std::isfinite(c.figures.Etas) && std::isfinite(c.figures.Qs);
}

bool recordStep(TimeLoop& loop, const CaptureContext& c) {
  // Only the outlet node is read in every step; the whole state is settled
  // (the zone filled in) only for a capture.
  const int32_t n = loop.stepNumber();
  if (snapshotDue(loop.unsettledState(), c, n) && !takeSnapshot(loop.state(), c, n)) return false;
  const double outlet = loop.outletTheta();
  TankState& s = loop.unsettledState();
  s.outflowSum = outlet * static_cast<double>(s.timeStep) + s.outflowSum;
  if (!std::isfinite(s.outflowSum)) return false;
  if (outlet > static_cast<double>(c.limitTheta) && s.limitCaptured == 0) {
    return takeLimit(loop.state(), c, n);
  }
  return true;
}

bool finalizeResults(const TankState& s, const CaptureContext& c) {
  c.figures.Eta1 = meanExcessTheta(s, c.nodeCount);
  return std::isfinite(c.figures.Eta1);
}

}  // namespace tssim::model

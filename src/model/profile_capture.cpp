#include "model/profile_capture.h"

#include <cmath>
#include <span>

#include "app/texts.h"
#include "plot/profile_plot.h"

namespace model {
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

void draw(const CaptureContext& c, const Profile& profile, int16_t colour) {
  const auto points = static_cast<size_t>(c.nodeCount + 1);
  plot::drawProfile(c.graphics, std::span(profile).first(points),
                    std::span(c.nodeHeights).first(points), colour);
}

}  // namespace

float meanExcessTheta(const TankState& s, int nodeCount) {
  float acc = 0;
  for (int i = 1; i <= nodeCount; ++i) {
    acc = static_cast<float>(static_cast<double>(acc) + (s.theta[static_cast<size_t>(i)] - 0.0));
  }
  return static_cast<float>(static_cast<double>(acc) / nodeCount);
}

bool recordStep(TimeLoop& loop, const CaptureContext& c) {
  // Only the outlet node is read in every step; the whole state is settled
  // (the zone filled in) only for a capture.
  const int32_t n = loop.stepNumber();
  // More than five snapshots fall due only for a few short runs (S = 6 to 9,
  // 12 to 14, 18, 19, 24): the first five are kept, the later ones are not.
  if (n % c.snapshotInterval == 0 && loop.unsettledState().snapshotIndex < kSnapshotCount) {
    TankState& s = loop.state();
    Profile& snapshot = c.profiles.snapshots[static_cast<size_t>(s.snapshotIndex)];
    if (!captureProfile(s, c.nodeCount, snapshot)) return false;
    draw(c, snapshot, plot::kWhite);
    ++s.snapshotIndex;
  }
  const double outlet = loop.outletTheta();
  TankState& s = loop.unsettledState();
  s.outflowSum = outlet * static_cast<double>(s.timeStep) + s.outflowSum;
  if (!std::isfinite(s.outflowSum)) return false;
  if (outlet > static_cast<double>(c.limitTheta) && s.limitCaptured == 0) {
    if (!captureProfile(loop.state(), c.nodeCount, c.profiles.limitProfile)) return false;
    draw(c, c.profiles.limitProfile, plot::kBlue);
    s.limitCaptured = 1;
    const float mean = meanExcessTheta(s, c.nodeCount);
    const float inletTheta = 1.0f;
    c.performance.Etas = static_cast<float>(static_cast<double>(mean) / inletTheta);
    c.performance.Qs = static_cast<float>(static_cast<double>(mean) / inletTheta + s.outflowSum);
    if (!std::isfinite(c.performance.Etas) || !std::isfinite(c.performance.Qs)) return false;
  }
  return true;
}

bool finalizeResults(const TankState& s, const CaptureContext& c, app::Report& report) {
  const float mean = meanExcessTheta(s, c.nodeCount);
  c.performance.Eta1 = static_cast<float>(static_cast<double>(mean) / 1.0f);
  if (!std::isfinite(c.performance.Eta1)) return false;
  report.figureLine(app::row::kQs, app::text::kQs, c.performance.Qs);
  report.figureLine(app::row::kEtas, app::text::kEtas, c.performance.Etas);
  report.figureLine(app::row::kEta1, app::text::kEta1, c.performance.Eta1);
  return true;
}

}  // namespace model

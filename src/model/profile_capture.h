#pragma once
// What a run keeps: five snapshot profiles spread over the turnover, the
// profile at the supply limit, and the three performance figures.

#include <array>
#include <cstdint>
#include <optional>

#include "app/report.h"
#include "case/derived_parameters.h"
#include "model/tank_state.h"
#include "model/time_loop.h"
#include "plot/graphics.h"

namespace model {

inline constexpr int kSnapshotCount = 5;

using Profile = std::array<float, tscase::kProfileCapacity>;

struct ProfileStore {
  std::array<Profile, kSnapshotCount> snapshots{};
  Profile limitProfile{};
};

struct PerformanceResults {
  float Qs = 0;    // share held at the supply limit plus the outflow until then
  float Etas = 0;  // share held at the supply limit
  float Eta1 = 0;  // share held after one turnover
};

// Everything recordStep needs besides the state.
struct CaptureContext {
  int nodeCount;
  int32_t snapshotInterval;
  float limitTheta;
  const std::array<float, tscase::kProfileCapacity>& nodeHeights;
  ProfileStore& profiles;
  PerformanceResults& performance;
  plot::Graphics& graphics;
};

// The mean of theta over nodes 1..N, accumulated in single precision.
float meanExcessTheta(const TankState& s, int nodeCount);

// After the copy-back of every step: the snapshot when due, the outflow sum,
// the limit capture. Returns false when a value to be kept is not finite.
bool recordStep(TimeLoop& loop, const CaptureContext& c);

// After the last step: Eta1, then the three figures shown. Returns false, and
// shows nothing, when a figure is not finite.
bool finalizeResults(const TankState& s, const CaptureContext& c, app::Report& report);

}  // namespace model

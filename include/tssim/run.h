#pragma once
// The derived numbers of a case and a whole run of the tank model.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "tssim/case.h"
#include "tssim/observer.h"
#include "tssim/refusal.h"

namespace tssim {

// The dimensionless numbers of a case, in single precision as the model
// keeps them.
struct DerivedNumbers {
  float Ar = 0;      // Archimedes number of the inlet flow
  float K = 0;       // diffusion number
  float L = 0;       // depth ratio H / d
  float Tlimit = 0;  // the supply-limit temperature as theta

  bool operator==(const DerivedNumbers&) const = default;
};

// Where the profiles are kept: the height of each position and how often a
// snapshot is taken.
struct Grid {
  std::array<float, kProfileCapacity> nodeHeights{};  // 1 - j/N for positions j = 0..N
  int32_t snapshotInterval = 0;                       // S / 5
};

// A case made ready to run: its numbers and its grid, or why it cannot run.
struct Derivation {
  DerivedNumbers numbers;  // zero when refused
  Grid grid;               // zero when refused
  std::optional<Refusal> refusal;
};

// Ar, K, L, Tlimit and the grid of a case, or why they do not exist.
Derivation derive(const Case& c);

// The explicit update's diffusion number K dt / dz^2 of a derived case (dt
// and dz the model's floats); it grows without bound beyond 3/16.
double diffusionNumberOf(const Case& c, const DerivedNumbers& numbers);
inline constexpr double kDiffusionLimit = 3.0 / 16.0;

// The zone's size in whole cells at step 1, as the models compute it (fewer
// than two the seed's model refuses as zone_too_small; the conserving one
// mixes a zone of any size); and the smallest node count, up to 1000, at
// which it is two or more (0 when none is).
int zoneCellsAtStepOne(const Case& c, const DerivedNumbers& numbers);
int nodesForTwoZoneCells(const Case& c, const DerivedNumbers& numbers);
// The share of the depth the zone takes at step 1, f of the correlation.
float zoneShareAtStepOne(const Case& c, const DerivedNumbers& numbers);

// The names before 1.1; they go in the next version.
[[deprecated("zoneCellsAtStepOne")]] inline int firstStepZone(const Case& c,
                                                            const DerivedNumbers& numbers) {
  return zoneCellsAtStepOne(c, numbers);
}
[[deprecated("nodesForTwoZoneCells")]] inline int nodesForTwoZoneNodes(
    const Case& c, const DerivedNumbers& numbers) {
  return nodesForTwoZoneCells(c, numbers);
}

inline constexpr int kSnapshotCount = 5;

using Profile = std::array<float, kProfileCapacity>;

// The profiles a run keeps: five snapshots after 1/5, 2/5, ... of the
// turnover, and the profile when the outflow first passes the supply limit.
struct Profiles {
  std::array<Profile, kSnapshotCount> snapshots{};
  Profile limit{};
};

struct Figures {
  float Qs = 0;    // share held at the supply limit plus the outflow until then
  float Etas = 0;  // share held at the supply limit
  float Eta1 = 0;  // share held after one turnover

  bool operator==(const Figures&) const = default;
};

// Which model a run uses.
enum class Model : uint8_t {
  kSeed,        // tssim's own: every figure to the byte as tssim writes it
  kConserving,  // the same physics with the zone's heat balanced (doc/library.md)
};

// "seed" or "conserving".
std::string_view modelKey(Model model);
// The model whose key is `key`, if there is one.
std::optional<Model> modelFromKey(std::string_view key);

// What a run of `c` with `model` would refuse before its first step: the
// derivation's refusal, or a limit the model needs (N >= 3, S >= 5, Ar > 0;
// for the seed's model a zone of two nodes at step 1). Nothing when it
// would start.
std::optional<Refusal> refusalBeforeFirstStep(const Case& c, Model model = Model::kSeed);

// What a run holds at the end of its first turnover (step S).
struct TurnoverEnd {
  bool reached = false;
  double held = 0;     // the mean theta over nodes 1..N, in double
  double outlet = 0;   // theta at the outlet
  double outflow = 0;  // the outflow's theta summed over steps 1..S, times dt
};

// How many turnovers the conserving model runs at most, by default, while
// its outflow has not passed the supply limit.
inline constexpr int32_t kDefaultTurnovers = 3;

// The version of the conserving model's figures: raised whenever a change
// alters them, so that a study never mixes rows of two versions. 1 mixed
// only whole cells of the zone; 2 mixes a zone of any size, its last cell
// by its share of the volume; 3 takes the zone's decay from its last exact
// value by a series and the interface's gradient under one division (the
// figures' last bits).
inline constexpr int32_t kConservingModelVersion = 3;

struct RunOptions {
  RunObserver* observer = nullptr;
  // When set, the run looks at it every 1024 steps and, once it is true,
  // stops and is refused as `cancelled`: a way to stop many runs at once
  // that costs nothing per step.
  const std::atomic<bool>* cancel = nullptr;
  Model model = Model::kSeed;
  // The conserving model goes on past the turnover until its outflow passes
  // the supply limit, for at most this many turnovers in all (Qs and Etas
  // then exist for every case whose outflow gets there; Eta1 stays the
  // turnover's). The seed's model always ends at the turnover.
  int32_t turnovers = kDefaultTurnovers;
};

// A run, as far as it got.
struct RunResult {
  Case input;
  Model model = Model::kSeed;
  DerivedNumbers derived;  // set once the derivation succeeded
  std::optional<Refusal> refusal;
  Figures figures;        // Qs and Etas stay 0 until the limit is reached
  Profiles profiles;      // zero where not captured
  int32_t limitStep = 0;  // the step of the limit capture; 0 when never reached
  double outflowSum = 0;  // the outflow's theta summed over the steps run, times dt
  int32_t stepsRun = 0;
  TurnoverEnd turnover;  // the state at step S, when the run got there

  bool completed() const { return !refusal.has_value(); }
  // 0 for a completed run, the refusal's status otherwise.
  int exitStatus() const { return refusal ? refusal->exitStatus() : 0; }
  int nodeCount() const { return input.nodeCount; }
  // Positions 0..N of a profile.
  std::span<const float> snapshot(int k) const;
  std::span<const float> limitProfile() const;
};

// Derives and runs a case to its end.
RunResult run(const Case& c, const RunOptions& options = {});
// Runs a case already derived (by derive(c)): a refused derivation gives its
// refusal.
RunResult run(const Case& c, const Derivation& derivation, const RunOptions& options = {});
// The same for what reading found: a refused reading gives its refusal.
RunResult run(const CaseReading& reading, const RunOptions& options = {});

}  // namespace tssim

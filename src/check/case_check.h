#pragma once
// Everything tssim-check says of a case: its run, the stability of its
// update, the bounds and heat balance of its run, the grid convergence of
// its figures and a recommended grid.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/celik.h"
#include "tssim/design_figures.h"
#include "tssim/run_checks.h"
#include "tssim/tssim.h"

namespace check {

using tssim::Bounds;
using tssim::Stability;

struct HeatBalance {
  double inflow = 1.0;                     // one turnover of inlet water
  double outflow = 0;                      // the run's outflow sum
  double held = 0;                         // Eta1
  double residual = 0;                     // held + outflow - inflow
  std::optional<tssim::HeatLedger> terms;  // where the seed's residual comes from
};

// What the heat-conserving model says of the same case, beside the seed's.
struct ModelComparison {
  int status = 0;
  std::string reason;  // its refusal's key, or empty
  std::optional<tssim::Figures> figures;
  std::optional<Bounds> bounds;
  std::optional<HeatBalance> energy;  // inflow S·dt, held the mean theta in double
  // The seed's figures less the conserving model's, when both completed.
  std::optional<std::array<double, 3>> difference;  // Qs, Etas, Eta1
  std::optional<double> etasShare;                  // |difference in Etas| / conserving Etas
  std::string verdict;  // "OK", "WARNING" (Etas apart by more than the tolerance), "NONE"
  // Its stability from its own step's matrix.
  std::optional<Stability> stability;
  // The figures in a designer's units.
  std::optional<tssim::DesignFigures> design;
};

struct GridRun {
  int nodes = 0;
  int64_t steps = 0;
  int status = 0;
  std::string reason;                     // the refusal's key, or empty
  std::optional<tssim::Figures> figures;  // when the run completed
};

struct QuantityEstimate {
  const char* name;  // "Qs", "Etas", "Eta1"
  CelikEstimate celik;
  std::optional<double> errorAtCase;  // |phi_case - phi_ext| / |phi_ext|
};

struct Convergence {
  std::vector<GridRun> grids;  // coarsest first
  std::array<QuantityEstimate, 3> quantities;
};

struct Recommendation {
  tssim::Model model = tssim::Model::kSeed;  // the model the grid is for (and runs with)
  std::optional<int> nodes;
  std::optional<int64_t> steps;
  std::optional<double> estimatedError;
  std::string reason;  // when there is no recommendation
};

struct CheckReport {
  tssim::Case input;
  std::vector<tssim::ReadingNote> notes;  // where the file said something else than was read
  std::string lengthNote;  // a length no tank has (millimetres, most likely), or empty
  int status = 0;                         // tssim's exit status for the case
  std::string reason;                     // its refusal's key, or empty
  std::string message;                    // its refusal's message, or empty
  bool checked = false;  // false when the case could not be read, derived or started
  std::optional<tssim::DerivedNumbers> derived;
  std::optional<tssim::Figures> figures;
  std::optional<Stability> stability;
  std::optional<Bounds> bounds;
  std::optional<HeatBalance> energy;
  std::optional<ModelComparison> conserving;
  // The leading model's (the conserving one unless asked otherwise), and
  // with --model both the other one's beside it.
  tssim::Model leading = tssim::Model::kConserving;
  bool bothModels = false;
  std::optional<Convergence> convergence;
  std::optional<Recommendation> recommendation;
  std::optional<Convergence> otherConvergence;
  std::optional<Recommendation> otherRecommendation;
  std::optional<tssim::DesignFigures> design;  // the seed's figures in a designer's units
  double tolerance = 0;
  // What would make the case run: the smallest S at its N within the
  // diffusion limit (when it is beyond it), the smallest N whose zone at
  // step 1 has two cells (when it is refused as zone_too_small).
  std::optional<int64_t> stableSteps;
  std::optional<int> nodesForZone;
};

inline constexpr double kDefaultTolerance = 0.005;

// The verdict words of the bounds and of a heat balance.
std::string boundsVerdict(const Bounds& b);
std::string energyVerdict(const HeatBalance& e);

// A tolerance as the command line gives it: a fraction ("0.005") or a
// percentage ("0.5%"), above 0 and below 1 (100 %); nothing otherwise (NaN,
// an infinity, text that is not a number).
std::optional<double> parseTolerance(const std::string& text);

// Which model leads the report: its stability, grid convergence and
// recommended grid come first (the other's figures stand beside them).
struct CheckModels {
  tssim::Model leading = tssim::Model::kConserving;
  bool both = false;  // the grid convergence and the recommendation for both
};

// Runs the case and the grids it needs, at most `jobs` at a time.
CheckReport checkCase(const tssim::CaseReading& reading, double tolerance, int jobs,
                      CheckModels models = {});

// The three grids for a case of N nodes and S steps, coarsest first: N, 2N,
// 4N when 4N <= 1000, otherwise N/4, N/2, N (each at least 3), S scaled by
// the square of the node ratio and rounded up.
std::vector<GridRun> gridsFor(int nodes, int64_t steps);

// The smallest N from 3 to 1000 whose error in `estimate`, from the fitted
// order and constant, is within `tolerance`.
// The grid is one that tssim runs: its zone has two cells at step 1 and its
// update is stable with `model` (more nodes or steps where needed), or
// there is none, with the reason.
Recommendation recommendGrid(const CelikEstimate& estimate, const GridRun& finest,
                             const tssim::Case& c, double tolerance,
                             tssim::Model model = tssim::Model::kSeed);

}  // namespace check

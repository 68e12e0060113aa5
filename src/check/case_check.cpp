#include "check/case_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "check/report_output.h"
#include "model/tank_model.h"
#include "support/format.h"
#include "support/parallel.h"

namespace check {
namespace {

// A run's figures in a designer's units.
tssim::DesignFigures designOf(const tssim::RunResult& r) {
  const bool limit = r.limitStep > 0;
  return tssim::designFiguresOf(
      r.input, limit ? std::optional<double>(r.figures.Etas) : std::nullopt,
      limit ? std::optional<double>(static_cast<double>(r.limitStep) / r.input.stepCount)
            : std::nullopt,
      r.turnover.reached ? std::optional<double>(r.turnover.outlet) : std::nullopt);
}

// The conserving run beside the seed's: its figures, bounds and heat balance
// (what came in over its steps, S dt, against what it holds and what left),
// and how far the seed's figures are from it.
ModelComparison compareModels(const tssim::RunResult& seed, const tssim::RunResult& conserving,
                              const tssim::RunWatch& observed, double tolerance) {
  ModelComparison m;
  m.status = conserving.exitStatus();
  if (conserving.refusal) m.reason = std::string(conserving.refusal->key());
  m.verdict = "NONE";
  if (conserving.refusal && conserving.refusal->reason() != tssim::Reason::kDiverged) return m;
  m.bounds = observed.bounds();
  if (!conserving.completed()) return m;
  m.figures = conserving.figures;
  const tssim::Case& c = conserving.input;
  const double inflow =
      static_cast<double>(c.stepCount) * static_cast<double>(static_cast<float>(1.0 / c.stepCount));
  const tssim::TurnoverEnd& t = conserving.turnover;
  m.energy = HeatBalance{inflow, t.outflow, t.held,
                         tssim::heatResidualOf(tssim::Model::kConserving, c,
                                               conserving.figures.Eta1, t.held, t.outflow),
                         std::nullopt};
  m.design = designOf(conserving);
  if (!seed.completed()) return m;
  const tssim::Figures& a = seed.figures;
  const tssim::Figures& b = conserving.figures;
  m.difference =
      std::array<double, 3>{static_cast<double>(a.Qs) - b.Qs, static_cast<double>(a.Etas) - b.Etas,
                            static_cast<double>(a.Eta1) - b.Eta1};
  const double apart = std::fabs((*m.difference)[1]);
  m.etasShare = b.Etas != 0 ? apart / std::fabs(static_cast<double>(b.Etas)) : apart;
  m.verdict = *m.etasShare > tolerance ? "WARNING" : "OK";
  return m;
}

GridRun gridRunOf(int nodes, int64_t steps, const tssim::RunResult& r) {
  GridRun g{nodes, steps, r.exitStatus(), "", std::nullopt};
  if (r.refusal) g.reason = std::string(r.refusal->key());
  // Figures are set for a completed run only; convergenceOf and recommendGrid take their presence
  // as the sign of success.
  if (r.completed()) g.figures = r.figures;
  return g;
}

// The index follows the order of Convergence::quantities; recommendGrid and checkCase both count
// on 1 being Etas.
float figure(const tssim::Figures& f, int k) {
  return k == 0 ? f.Qs : k == 1 ? f.Etas : f.Eta1;
}

Convergence convergenceOf(std::vector<GridRun> grids, const tssim::Figures* atCase) {
  Convergence out{std::move(grids), {{{"Qs", {}, {}}, {"Etas", {}, {}}, {"Eta1", {}, {}}}}};
  const bool allRan = std::all_of(out.grids.begin(), out.grids.end(),
                                  [](const GridRun& g) { return g.figures.has_value(); });
  const bool diverged = std::any_of(out.grids.begin(), out.grids.end(),
                                    [](const GridRun& g) { return g.reason == "diverged"; });
  for (int k = 0; k < 3; ++k) {
    QuantityEstimate& q = out.quantities[static_cast<size_t>(k)];
    if (!allRan) {
      q.celik.condition = diverged ? "diverged" : "grid_failed";
      continue;
    }
    const auto value = [&](size_t i) {
      return GridValue{1.0 / out.grids[i].nodes, figure(*out.grids[i].figures, k)};
    };
    q.celik = celikEstimate(value(2), value(1), value(0));
    if (q.celik.extrapolated && *q.celik.extrapolated != 0 && atCase != nullptr) {
      q.errorAtCase =
          std::fabs(figure(*atCase, k) - *q.celik.extrapolated) / std::fabs(*q.celik.extrapolated);
    }
  }
  return out;
}

// Scaling S by the square of the node ratio holds the diffusion number K N^2 / (S L^2), and
// rounding up keeps it from rising. From 100 to 50 nodes, 1001 steps become 250.25, so 251.
int64_t scaledSteps(int64_t steps, int nodes, int from) {
  // S (n / N)^2, rounded up, in integers: S n^2 fits 64 bits.
  const int64_t num = steps * nodes * nodes;
  const int64_t den = static_cast<int64_t>(from) * from;
  return (num + den - 1) / den;
}

}  // namespace

// With a limit of 1000 nodes, N = 250 gives 250, 500, 1000 and N = 300 gives 75, 150, 300. The
// entry with n = N keeps S exactly, which is how checkCase recognises the case among the grids.
std::vector<GridRun> gridsFor(int N, int64_t S) {
  std::vector<int> nodes;
  if (4 * N <= tssim::kMaxNodeCount) {
    nodes = {N, 2 * N, 4 * N};
  } else {
    nodes = {std::max(3, N / 4), std::max(3, N / 2), N};
  }
  std::vector<GridRun> grids;
  for (int n : nodes) grids.push_back({n, scaledSteps(S, n, N), 0, "", std::nullopt});
  return grids;
}

namespace {

// The grid made one that tssim runs with `model`: more nodes until its zone
// has two cells at step 1, more steps until its update is stable, each
// grid's step count scaled from the first as N²; the first that both hold
// for, checked by the model's own limits (the zone's fraction at step 1
// shrinks as the steps grow, so a node count found at one step count may
// not hold at the next). False, with the reason, when none does.
bool makeRunnable(Recommendation& r, const tssim::Case& c, tssim::Model model) {
  const int firstNodes = *r.nodes;
  const int64_t firstSteps = *r.steps;
  for (int n = firstNodes; n <= tssim::kMaxNodeCount; ++n) {
    tssim::Case grid = c;
    const int64_t scaled = std::max<int64_t>(5, scaledSteps(firstSteps, n, firstNodes));
    if (scaled > std::numeric_limits<int32_t>::max()) break;
    grid.nodeCount = static_cast<int16_t>(n);
    grid.stepCount = static_cast<int32_t>(scaled);
    tssim::Derivation d = tssim::derive(grid);
    if (d.refusal) {
      r.reason = "the grid's case is refused: " + std::string(d.refusal->key());
      return false;
    }
    // The seed's model refuses a zone under two cells; the conserving one
    // mixes a zone of any size.
    if (tssim::model::checkModelLimits(grid, d, model)) {
      // The zone under two cells: on to the node count that gives it two
      // at this step count (at least one more).
      const int two = tssim::nodesForTwoZoneCells(grid, d.numbers);
      if (two == 0) break;
      n = std::max(n, two - 1);
      continue;
    }
    const std::optional<int64_t> steps = tssim::stableStepsFor(grid, d.numbers, model);
    if (!steps) {
      // A few more nodes may be stable where these are not (a very coarse
      // grid); no more than a few small ones: each costs a stability verdict.
      if (n < firstNodes + 10 && n < 100) continue;
      r.reason = "no step count makes the grid's update stable";
      return false;
    }
    if (*steps > grid.stepCount) {
      if (*steps > std::numeric_limits<int32_t>::max()) break;
      grid.stepCount = static_cast<int32_t>(*steps);
      d = tssim::derive(grid);
      if (d.refusal || tssim::model::checkModelLimits(grid, d, model)) continue;
    }
    r.nodes = n;
    r.steps = grid.stepCount;
    return true;
  }
  r.reason = "no node count up to 1000 gives the mixing zone two cells at step 1 with a stable "
             "update";
  return false;
}

}  // namespace

Recommendation recommendGrid(const CelikEstimate& e, const GridRun& finest, const tssim::Case& c,
                             double tolerance, tssim::Model model) {
  Recommendation out;
  out.model = model;
  if (!e.order || !e.extrapolated || *e.extrapolated == 0 || !finest.figures) {
    // Without an order there is no estimate of the error, but there is the
    // finest grid that ran: what the check can vouch for.
    if (finest.figures) {
      out.nodes = finest.nodes;
      out.steps = finest.steps;
      out.reason = "no order could be fitted for Etas (" + std::string(e.condition) +
                   "): the finest grid that ran; " +
                   (e.condition == std::string_view("no_difference")
                        ? "its figures do not change with the grid (a diffusivity too small for "
                          "the grid to resolve: the front is as sharp as the cells allow)"
                        : "its error is not known");
      // What the grid resolves: the front's diffusive thickness over a
      // turnover, 2 sqrt(K) of the column's L, in cells of the finest grid.
      const tssim::Derivation d = tssim::derive(c);
      if (!d.refusal && d.numbers.L > 0) {
        const double share = 2.0 * std::sqrt(static_cast<double>(d.numbers.K)) / d.numbers.L;
        out.reason += tssim::support::format(
            "; the front's diffusive thickness over a turnover, 2√K, is %.3g %% of the depth, %.3g "
            "cells of this grid",
            share * 100, share * finest.nodes);
      }
      const std::string why = out.reason;
      if (!makeRunnable(out, c, model)) {
        out.nodes.reset();
        out.steps.reset();
      } else {
        out.reason = why;
      }
      return out;
    }
    out.reason = "no order could be fitted for Etas (" + std::string(e.condition) + ")";
    return out;
  }
  // phi(h) = phi_ext + C h^p, C from the finest grid; the relative error at N
  // is |C| N^-p / |phi_ext|.
  const double p = *e.order;
  const double ext = *e.extrapolated;
  const double h1 = 1.0 / finest.nodes;
  const double C = (figure(*finest.figures, 1) - ext) / std::pow(h1, p);
  const auto errorAt = [&](int n) { return std::fabs(C) * std::pow(n, -p) / std::fabs(ext); };
  const double needed = std::ceil(std::pow(std::fabs(C) / (tolerance * std::fabs(ext)), 1.0 / p));
  if (!(needed <= tssim::kMaxNodeCount)) {
    out.reason =
        "more than 1000 nodes would be needed for a tolerance of " + std::to_string(tolerance);
    return out;
  }
  int n = std::max(3, static_cast<int>(needed));
  // The rounding of the power may leave the first candidate one short.
  while (n > 3 && errorAt(n - 1) <= tolerance) --n;
  while (n <= tssim::kMaxNodeCount && errorAt(n) > tolerance) ++n;
  if (n > tssim::kMaxNodeCount) {
    out.reason = "more than 1000 nodes would be needed";
    return out;
  }
  const int64_t steps = std::max<int64_t>(5, scaledSteps(c.stepCount, n, c.nodeCount));
  if (steps > std::numeric_limits<int32_t>::max()) {
    out.reason = "the step count for the recommended grid is beyond 32 bits";
    return out;
  }
  out.nodes = n;
  out.steps = steps;
  if (!makeRunnable(out, c, model)) {
    out.nodes.reset();
    out.steps.reset();
    return out;
  }
  out.estimatedError = errorAt(*out.nodes);
  return out;
}

CheckReport checkCase(const tssim::CaseReading& reading, double tolerance, int jobs,
                      CheckModels models) {
  CheckReport report;
  report.input = reading.values;
  report.tolerance = tolerance;
  report.notes = reading.notes;
  report.lengthNote = tssim::implausibleLengthNote(reading.values);
  report.leading = models.leading;
  report.bothModels = models.both;
  const auto refuse = [&](const tssim::Refusal& r) {
    report.status = r.exitStatus();
    report.reason = std::string(r.key());
    report.message = std::string(r.message());
  };
  if (reading.refusal) {
    refuse(*reading.refusal);
    return report;
  }
  const tssim::Case& c = reading.values;
  const auto derivation = std::make_unique<tssim::Derivation>(tssim::derive(c));
  if (derivation->refusal) {
    refuse(*derivation->refusal);
    return report;
  }
  report.derived = derivation->numbers;

  // The case's own runs with their observers, and the grids that are not
  // the case itself, for the leading model (and the other with both), side
  // by side.
  const tssim::Model other =
      models.leading == tssim::Model::kSeed ? tssim::Model::kConserving : tssim::Model::kSeed;
  std::vector<GridRun> grids = gridsFor(c.nodeCount, c.stepCount);
  std::vector<GridRun> otherGrids = models.both ? grids : std::vector<GridRun>{};
  tssim::RunWatch bounds(c.stepCount, 0, true), conservingBounds(c.stepCount, 0, true);
  auto own = std::make_unique<tssim::RunResult>();
  auto conserving = std::make_unique<tssim::RunResult>();
  std::vector<std::function<void()>> work;
  work.emplace_back([&] { *own = tssim::run(c, *derivation, {&bounds}); });
  work.emplace_back([&] {
    *conserving =
        tssim::run(c, *derivation, {&conservingBounds, nullptr, tssim::Model::kConserving});
  });
  const auto gridWork = [&](std::vector<GridRun>& list, tssim::Model model) {
    for (GridRun& g : list) {
      if (g.nodes == c.nodeCount && g.steps == c.stepCount) continue;
      work.emplace_back([&g, &c, model] {
        if (g.steps > std::numeric_limits<int32_t>::max()) {
          g.status = tssim::Refusal(tssim::Reason::kTooManySteps).exitStatus();
          g.reason = "too_many_steps";
          return;
        }
        tssim::Case grid = c;
        grid.nodeCount = static_cast<int16_t>(g.nodes);
        grid.stepCount = static_cast<int32_t>(g.steps);
        tssim::RunOptions options;
        options.model = model;
        g = gridRunOf(g.nodes, g.steps, tssim::run(grid, options));
      });
    }
  };
  gridWork(grids, models.leading);
  gridWork(otherGrids, other);
  tssim::support::forEachInParallel(work.size(), jobs, [&](size_t i) { work[i](); });
  const auto runOf = [&](tssim::Model m) -> const tssim::RunResult& {
    return m == tssim::Model::kSeed ? *own : *conserving;
  };
  const auto fillOwn = [&](std::vector<GridRun>& list, tssim::Model m) {
    for (GridRun& g : list) {
      if (g.nodes == c.nodeCount && g.steps == c.stepCount)
        g = gridRunOf(g.nodes, g.steps, runOf(m));
    }
  };
  fillOwn(grids, models.leading);
  fillOwn(otherGrids, other);

  if (own->refusal) refuse(*own->refusal);
  if (own->refusal && own->refusal->reason() == tssim::Reason::kZoneTooSmall) {
    if (const int n = tssim::nodesForTwoZoneCells(c, derivation->numbers); n > 0) {
      report.nodesForZone = n;
    }
  }
  // A case the leading model cannot start has nothing to check; a diverging
  // one has. The seed's part stands where the seed's model started (a zone
  // under two cells the conserving model runs, the seed's refuses).
  const auto started = [](const tssim::RunResult& r) {
    return !r.refusal || r.refusal->reason() == tssim::Reason::kDiverged;
  };
  if (!started(runOf(models.leading))) return report;
  report.checked = true;
  const std::optional<Stability> conservingStability =
      started(*conserving) ? std::optional<Stability>(tssim::analyseConservingStability(
                                 c, derivation->numbers, conservingBounds.zoneCellsAtStepOne()))
                           : std::nullopt;
  if (started(*own)) {
    report.stability = tssim::analyseStability(c, derivation->numbers, bounds.zoneCellsAtStepOne());
    report.bounds = bounds.bounds();
  }
  // What would make the leading model's update stable, when it is not.
  const std::optional<Stability>& leadingStability =
      models.leading == tssim::Model::kSeed ? report.stability : conservingStability;
  if (leadingStability && leadingStability->verdict != tssim::Verdict::kStable) {
    report.stableSteps = tssim::stableStepsFor(c, derivation->numbers, models.leading);
  }
  if (own->completed()) {
    report.figures = own->figures;
    const double held = own->figures.Eta1;
    report.energy = HeatBalance{1.0, own->outflowSum, held,
                                tssim::heatResidualOf(tssim::Model::kSeed, c, own->figures.Eta1,
                                                      std::nullopt, own->outflowSum),
                                tssim::seedHeatLedger(c, *derivation)};
    report.design = designOf(*own);
  }
  report.conserving = compareModels(*own, *conserving, conservingBounds, tolerance);
  if (conservingStability) report.conserving->stability = *conservingStability;
  const auto convergence = [&](std::vector<GridRun>& list, tssim::Model m) {
    const tssim::RunResult& r = runOf(m);
    return convergenceOf(std::move(list), r.completed() ? &r.figures : nullptr);
  };
  report.convergence = convergence(grids, models.leading);
  report.recommendation =
      recommendGrid(report.convergence->quantities[1].celik, report.convergence->grids.back(), c,
                    tolerance, models.leading);
  if (models.both) {
    report.otherConvergence = convergence(otherGrids, other);
    report.otherRecommendation =
        recommendGrid(report.otherConvergence->quantities[1].celik,
                      report.otherConvergence->grids.back(), c, tolerance, other);
  }
  return report;
}

ModelView viewOf(const CheckReport& r, tssim::Model model) {
  ModelView v;
  v.model = model;
  // The seed's run is the report's own; the conserving model's its comparison.
  const auto fill = [&v](const auto& run) {
    v.status = run.status;
    v.reason = run.reason;
    v.figures = run.figures ? &*run.figures : nullptr;
    v.stability = run.stability ? &*run.stability : nullptr;
    v.bounds = run.bounds ? &*run.bounds : nullptr;
    v.energy = run.energy ? &*run.energy : nullptr;
    v.design = run.design ? &*run.design : nullptr;
  };
  if (model == tssim::Model::kSeed) {
    fill(r);
  } else if (r.conserving) {
    fill(*r.conserving);
  }
  return v;
}

// An overshoot of exactly 1e-3 still passes; a NaN fails the comparison and gives OVERSHOOT.
std::string boundsVerdict(const Bounds& b) {
  return b.overshoot <= 1e-3 ? "OK" : "OVERSHOOT";
}

std::string energyVerdict(const HeatBalance& e) {
  // Two terms far off that cancel are no balance: each term of the ledger
  // must be within the limit too.
  if (e.terms) {
    const tssim::HeatLedger& t = *e.terms;
    for (double term : {t.topDiffusion, t.topAdvection, t.bottomDiffusion, t.outflow, t.zoneMean,
                        t.adamsBashforth, t.floatTerms, t.stepCount, t.singlePrecision}) {
      if (!(std::fabs(term / e.inflow) <= tssim::kHeatResidualLimit)) return "WARNING";
    }
  }
  return std::fabs(e.residual / e.inflow) <= tssim::kHeatResidualLimit ? "OK" : "WARNING";
}

std::optional<double> parseTolerance(const std::string& text) {
  std::string number = text;
  const bool percent = !number.empty() && number.back() == '%';
  if (percent) number.pop_back();
  // strtod would skip leading white space, so it is refused here; a lone "%" is empty by now.
  if (number.empty() || std::isspace(static_cast<unsigned char>(number[0]))) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(number.c_str(), &end);
  // "0.5x" stops short of the end, and strtod also reads "nan" and "inf", hence both tests.
  if (end != number.c_str() + number.size() || !std::isfinite(v)) return std::nullopt;
  // The division comes before the range test, so "50%" passes as 0.5 while "100%" becomes 1 and is
  // refused.
  if (percent) v /= 100;
  if (!(v > 0 && v < 1)) return std::nullopt;
  return v;
}

}  // namespace check

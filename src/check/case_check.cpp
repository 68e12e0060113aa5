/*
 * Runs one case under both models and on three grids, then gathers the results in a CheckReport.
 * checkCase returns early on a reading or derivation refusal; otherwise it queues the runs as
 * closures, each writing to its own slot, and reads those slots only after forEachInParallel
 * returns. The grid runs feed convergenceOf, whose Etas estimate then feeds recommendGrid together
 * with the finest grid. A result that cannot be had stays an empty optional, often with a reason
 * beside it.
 */
#include "check/case_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "support/parallel.h"

namespace check {
namespace {

// The conserving run beside the seed's: its figures, bounds and heat balance
// (what came in over its steps, S dt, against what it holds and what left),
// and how far the seed's figures are from it.
ModelComparison compareModels(const tssim::RunResult& seed, const tssim::RunResult& conserving,
                              const tssim::RunWatch& observed, double tolerance) {
  ModelComparison m;
  m.status = conserving.exitStatus();
  if (conserving.refusal) m.reason = std::string(conserving.refusal->key());
  m.verdict = "NONE";
  // A diverged run goes on to the next line, as its observer still has bounds to show; after any
  // other refusal they stay unset.
  if (conserving.refusal && conserving.refusal->reason() != tssim::Reason::kDiverged) return m;
  m.bounds = observed.bounds();
  if (!conserving.completed()) return m;
  m.figures = conserving.figures;
  // dt is rounded to float as the model does it, so that this rounding does not show up as a
  // residual: for S = 1000 the inflow is about 1.000000047, not 1.
  const double inflow = static_cast<double>(conserving.input.stepCount) *
                        static_cast<double>(static_cast<float>(1.0 / conserving.input.stepCount));
  m.energy = HeatBalance{inflow, conserving.outflowSum, observed.held(),
                         observed.held() + conserving.outflowSum - inflow, std::nullopt};
  if (!seed.completed()) return m;
  const tssim::Figures& a = seed.figures;
  const tssim::Figures& b = conserving.figures;
  m.difference =
      std::array<double, 3>{static_cast<double>(a.Qs) - b.Qs, static_cast<double>(a.Etas) - b.Etas,
                            static_cast<double>(a.Eta1) - b.Eta1};
  const double apart = std::fabs((*m.difference)[1]);
  // With a conserving Etas of 0 the absolute difference stands in for the share. Etas of 0.90
  // against 0.89 gives 0.01 / 0.89 = 0.0112, a WARNING at a tolerance of 0.005.
  m.etasShare = b.Etas != 0 ? apart / std::fabs(static_cast<double>(b.Etas)) : apart;
  m.verdict = *m.etasShare > tolerance ? "WARNING" : "OK";
  return m;
}

// The smallest S at the case's N whose diffusion number, in the model's
// floats, is within 3/16: from the formula K N^2 / (S L^2) <= 3/16, then
// checked as the model computes it (dt = float(1/S)).
std::optional<int64_t> smallestStableSteps(const tssim::Case& c, const tssim::DerivedNumbers& d) {
  const double n = c.nodeCount;
  const double estimate =
      std::ceil(static_cast<double>(d.K) * n * n /
                (static_cast<double>(d.L) * static_cast<double>(d.L) * tssim::kDiffusionLimit));
  // Written as a negation so that a NaN estimate is turned away too, before the cast to an integer
  // below.
  if (!(estimate < 2147483647.0)) return std::nullopt;
  tssim::Case trial = c;
  // Float rounding can put the model's own limit on either side of the formula's, so the search
  // starts two below the estimate, though never under 5, and gives up soon after passing it by 16.
  for (auto s = std::max<int64_t>(5, static_cast<int64_t>(estimate) - 2); s <= INT32_MAX; ++s) {
    trial.stepCount = static_cast<int32_t>(s);
    if (tssim::diffusionNumberOf(trial, d) <= tssim::kDiffusionLimit) return s;
    if (s > static_cast<int64_t>(estimate) + 16) break;
  }
  return std::nullopt;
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
  // One failed grid rules out all three quantities, because the fit needs three values and the
  // lambda below dereferences the figures without a test.
  const bool allRan = std::all_of(out.grids.begin(), out.grids.end(),
                                  [](const GridRun& g) { return g.figures.has_value(); });
  for (int k = 0; k < 3; ++k) {
    QuantityEstimate& q = out.quantities[static_cast<size_t>(k)];
    if (!allRan) {
      q.celik.condition = "grid_failed";
      continue;
    }
    const auto value = [&](size_t i) {
      return GridValue{1.0 / out.grids[i].nodes, figure(*out.grids[i].figures, k)};
    };
    // The grids are stored coarsest first, but celikEstimate wants the finest first, hence 2, 1,
    // 0.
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

// Example: p = 2, an extrapolated Etas of 0.9 and 0.9018 on 400 nodes give C = 288 and an error of
// 320 / N^2. A tolerance of 0.005 then needs N = 252.98, so 253.
Recommendation recommendGrid(const CelikEstimate& e, const GridRun& finest, const tssim::Case& c,
                             double tolerance) {
  Recommendation out;
  if (!e.order || !e.extrapolated || *e.extrapolated == 0 || !finest.figures) {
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
  // The negated test also catches NaN and infinity, which must not reach the cast to int.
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
  // The steps are scaled from the case's own N and S, so the recommended grid keeps about the
  // case's diffusion number.
  const int64_t steps = std::max<int64_t>(5, scaledSteps(c.stepCount, n, c.nodeCount));
  if (steps > std::numeric_limits<int32_t>::max()) {
    out.reason = "the step count for the recommended grid is beyond 32 bits";
    return out;
  }
  out.nodes = n;
  out.steps = steps;
  out.estimatedError = errorAt(n);
  return out;
}

CheckReport checkCase(const tssim::CaseReading& reading, double tolerance, int jobs) {
  CheckReport report;
  report.input = reading.values;
  report.tolerance = tolerance;
  report.notes = reading.notes;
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
  // This derivation serves the runs of both models; the other grids differ in N or S and go to run
  // as a bare case.
  const auto derivation = std::make_unique<tssim::Derivation>(tssim::derive(c));
  if (derivation->refusal) {
    refuse(*derivation->refusal);
    return report;
  }
  report.derived = derivation->numbers;

  // The case's own run with its observer, and the grids that are not the
  // case itself, side by side.
  std::vector<GridRun> grids = gridsFor(c.nodeCount, c.stepCount);
  // Each model has its own observer, since the two runs may be under way at the same time.
  tssim::RunWatch bounds(c.stepCount, 0, true), conservingBounds(c.stepCount, 0, true);
  auto own = std::make_unique<tssim::RunResult>();
  auto conserving = std::make_unique<tssim::RunResult>();
  std::vector<std::function<void()>> work;
  work.emplace_back([&] { *own = tssim::run(c, *derivation, {&bounds}); });
  work.emplace_back([&] {
    *conserving =
        tssim::run(c, *derivation, {&conservingBounds, nullptr, tssim::Model::kConserving});
  });
  // The closures hold references into grids, so the vector must not be resized or moved from until
  // the parallel call has returned.
  for (GridRun& g : grids) {
    // The case's own grid is not run twice; its entry is filled from the own result after the
    // parallel call.
    if (g.nodes == c.nodeCount && g.steps == c.stepCount) continue;
    work.emplace_back([&g, &c] {
      // A grid of 4N nodes takes 16 S steps, so S = 134217728 already gives 2147483648, one more
      // than an int32_t holds. The entry then has no figures and the convergence becomes
      // grid_failed.
      if (g.steps > std::numeric_limits<int32_t>::max()) {
        g.status = tssim::Refusal(tssim::Reason::kTooManySteps).exitStatus();
        g.reason = "too_many_steps";
        return;
      }
      tssim::Case grid = c;
      grid.nodeCount = static_cast<int16_t>(g.nodes);
      grid.stepCount = static_cast<int32_t>(g.steps);
      g = gridRunOf(g.nodes, g.steps, tssim::run(grid));
    });
  }
  tssim::support::forEachInParallel(work.size(), jobs, [&](size_t i) { work[i](); });
  for (GridRun& g : grids) {
    if (g.nodes == c.nodeCount && g.steps == c.stepCount) g = gridRunOf(g.nodes, g.steps, *own);
  }

  // The refusal is recorded without returning, so that the hints below can still be worked out.
  if (own->refusal) refuse(*own->refusal);
  if (own->refusal && own->refusal->reason() == tssim::Reason::kZoneTooSmall) {
    if (const int n = tssim::nodesForTwoZoneNodes(c, derivation->numbers); n > 0) {
      report.nodesForZone = n;
    }
  }
  if (c.nodeCount >= 3 && c.stepCount >= 5 &&
      tssim::diffusionNumberOf(c, derivation->numbers) > tssim::kDiffusionLimit) {
    report.stableSteps = smallestStableSteps(c, derivation->numbers);
  }
  // A case the model cannot start has nothing to check; a diverging one has.
  if (own->refusal && own->refusal->reason() != tssim::Reason::kDiverged) return report;
  report.checked = true;
  report.stability = tssim::analyseStability(c, derivation->numbers, bounds.zoneAtStepOne());
  report.bounds = bounds.bounds();
  if (own->completed()) {
    report.figures = own->figures;
    const double held = own->figures.Eta1;
    // The seed's inflow is taken as exactly 1, where compareModels uses S dt; only this balance
    // carries the ledger of terms.
    report.energy = HeatBalance{1.0, own->outflowSum, held, held + own->outflowSum - 1.0,
                                tssim::seedHeatLedger(c, *derivation)};
  }
  report.conserving = compareModels(*own, *conserving, conservingBounds, tolerance);
  report.conserving->stability = tssim::conservingStability(report.stability->diffusionNumber);
  // The grids are moved into the report here, so the recommendation below must read the finest one
  // from there.
  report.convergence = convergenceOf(std::move(grids), own->completed() ? &own->figures : nullptr);
  report.recommendation = recommendGrid(report.convergence->quantities[1].celik,
                                        report.convergence->grids.back(), c, tolerance);
  return report;
}

// An overshoot of exactly 1e-3 still passes; a NaN fails the comparison and gives OVERSHOOT.
std::string boundsVerdict(const Bounds& b) {
  return b.overshoot <= 1e-3 ? "OK" : "OVERSHOOT";
}

// The residual counts relative to the inflow, in either direction: -0.008 on an inflow of 1 is OK,
// -0.02 a WARNING, and so is NaN.
std::string energyVerdict(const HeatBalance& e) {
  return std::fabs(e.residual / e.inflow) <= 0.01 ? "OK" : "WARNING";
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

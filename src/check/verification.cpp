#include "check/verification.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "check/exact_column.h"
#include "support/format.h"
#include "support/parallel.h"
#include "tssim/column_scheme.h"

namespace check {
namespace {

constexpr int kGrids[] = {50, 100, 200, 400};
constexpr double kDiffusionNumber = 0.125;
constexpr double kCourant = 0.1;
constexpr float kDepthRatio = 20;  // L; K follows from Pe = L^2 / K

// S for N at the diffusion number 0.125, raised where the Courant number
// N / S would pass 0.1.
int32_t stepsFor(int nodes, double peclet) {
  const double byDiffusion =
      std::ceil(nodes * static_cast<double>(nodes) / (kDiffusionNumber * peclet));
  const double byCourant = std::ceil(nodes / kCourant);
  return static_cast<int32_t>(std::max(byDiffusion, byCourant));
}

VerifyGrid verifyGrid(tssim::Model model, int nodes, double peclet, const ExactColumn& exact) {
  VerifyGrid g;
  g.nodes = nodes;
  g.steps = stepsFor(nodes, peclet);
  const float K = static_cast<float>(kDepthRatio * kDepthRatio / peclet);
  const tssim::ColumnRun run = tssim::runColumnScheme(model, nodes, g.steps, kDepthRatio, K);
  const double dt = static_cast<float>(1.0 / g.steps);
  double squares = 0;
  size_t count = 0;
  for (size_t k = 0; k < run.snapshots.size(); ++k) {
    const double tau = run.snapshotSteps[k] * dt;
    for (size_t i = 0; i < run.positions.size(); ++i) {
      const double e = run.snapshots[k][i] - exact.theta(run.positions[i], tau);
      squares += e * e;
      ++count;
      g.maxError = std::max(g.maxError, std::fabs(e));
    }
  }
  g.rmsError = std::sqrt(squares / static_cast<double>(count));
  // The outlet's error over the turnover, every step: the RMS of the
  // breakthrough curve against the exact one.
  double outletSquares = 0;
  for (int32_t step = 1; step <= g.steps; ++step) {
    const double e = run.outlet[static_cast<size_t>(step) - 1] - exact.theta(1.0, step * dt);
    outletSquares += e * e;
  }
  g.outletError = std::sqrt(outletSquares / g.steps);
  return g;
}

std::string modelName(tssim::Model m) {
  return std::string(tssim::modelKey(m));
}

}  // namespace

Verification verifyColumns(std::optional<double> casePeclet, int jobs) {
  Verification v;
  std::vector<std::pair<double, bool>> peclets = {{8, false}, {50, false}};
  if (casePeclet) {
    const auto same = std::find_if(peclets.begin(), peclets.end(), [&](const auto& p) {
      return std::fabs(p.first - *casePeclet) <= 1e-9 * p.first;
    });
    if (same != peclets.end()) {
      same->second = true;
    } else if (*casePeclet > 0 && *casePeclet <= 50) {
      peclets.emplace_back(*casePeclet, true);
    } else {
      v.note = tssim::support::format(
          "the case's own Peclet number L^2/K = %.6g is beyond 50, where the exact solution "
          "loses its digits in double: not verified at it",
          *casePeclet);
    }
  }
  std::vector<std::function<void()>> work;
  for (const auto& [pe, fromCase] : peclets) {
    VerifyPeclet p;
    p.peclet = pe;
    p.fromCase = fromCase;
    for (tssim::Model m : {tssim::Model::kSeed, tssim::Model::kConserving}) {
      VerifyModel vm;
      vm.model = m;
      vm.grids.resize(std::size(kGrids));
      p.models.push_back(vm);
    }
    v.cases.push_back(p);
  }
  // Each exact solution is made once and read by its runs.
  std::vector<ExactColumn> exact;
  for (const VerifyPeclet& p : v.cases) exact.push_back(*ExactColumn::forPeclet(p.peclet));
  for (size_t c = 0; c < v.cases.size(); ++c) {
    for (VerifyModel& vm : v.cases[c].models) {
      for (size_t g = 0; g < std::size(kGrids); ++g) {
        work.emplace_back([&, c, g, model = vm.model, out = &vm.grids[g]] {
          *out = verifyGrid(model, kGrids[g], v.cases[c].peclet, exact[c]);
        });
      }
    }
  }
  tssim::support::forEachInParallel(work.size(), jobs, [&](size_t i) { work[i](); });
  v.verdict = "PASS";
  for (VerifyPeclet& p : v.cases) {
    for (VerifyModel& vm : p.models) {
      for (size_t g = 0; g + 1 < vm.grids.size(); ++g) {
        vm.orders.push_back(std::log2(vm.grids[g].rmsError / vm.grids[g + 1].rmsError));
        vm.outletOrders.push_back(std::log2(vm.grids[g].outletError / vm.grids[g + 1].outletError));
      }
      if (vm.model == tssim::Model::kConserving && !(vm.orders.back() >= kRequiredOrder)) {
        v.verdict = "FAIL";
      }
    }
  }
  return v;
}

std::string verificationText(const Verification& v, bool colour) {
  using tssim::support::format;
  std::string out;
  const bool pass = v.verdict == "PASS";
  out += "\n";
  const std::string word = format("%-12s", v.verdict.c_str());
  out += colour ? (pass ? "\033[1;32m" : "\033[1;31m") + word + "\033[0m" : word;
  out += format(
      "  the column schemes against the exact solution (order %.1f or more wanted of "
      "the conserving model)\n",
      kRequiredOrder);
  out +=
      "  Dirichlet inlet, Danckwerts outlet; each model's own step (the conserving one's\n"
      "  interface as its zone's face, held at 1); diffusion number 0.125, Courant <= 0.1;\n"
      "  the outlet's error over every step of the turnover\n";
  for (const VerifyPeclet& p : v.cases) {
    out += format("\n  Pe = %g%s\n", p.peclet, p.fromCase ? " (the case's own)" : "");
    out +=
        "    model           N        S    RMS error    max error  outlet error  order  outlet\n";
    for (const VerifyModel& vm : p.models) {
      for (size_t g = 0; g < vm.grids.size(); ++g) {
        const VerifyGrid& grid = vm.grids[g];
        const std::string order = g == 0 ? "" : format("%5.2f", vm.orders[g - 1]);
        const std::string outlet = g == 0 ? "" : format("%6.2f", vm.outletOrders[g - 1]);
        out +=
            format("    %-10s %6d %8d  %11.4e  %11.4e   %11.4e  %5s  %s\n",
                   g == 0 ? modelName(vm.model).c_str() : "", grid.nodes, grid.steps, grid.rmsError,
                   grid.maxError, grid.outletError, order.c_str(), outlet.c_str());
      }
    }
  }
  if (!v.note.empty()) out += "\n  " + v.note + "\n";
  return out;
}

std::string verificationJson(const Verification& v) {
  using Json = nlohmann::ordered_json;
  Json cases = Json::array();
  for (const VerifyPeclet& p : v.cases) {
    Json models = Json::object();
    for (const VerifyModel& vm : p.models) {
      Json grids = Json::array();
      for (const VerifyGrid& g : vm.grids) {
        grids.push_back({{"nodes", g.nodes},
                         {"steps", g.steps},
                         {"rms_error", g.rmsError},
                         {"max_error", g.maxError},
                         {"outlet_error", g.outletError}});
      }
      models[modelName(vm.model)] = {
          {"grids", grids}, {"orders", vm.orders}, {"outlet_orders", vm.outletOrders}};
    }
    cases.push_back({{"peclet", p.peclet}, {"from_case", p.fromCase}, {"models", models}});
  }
  Json j = {{"verdict", v.verdict}, {"required_order", kRequiredOrder}, {"cases", cases}};
  if (!v.note.empty()) j["note"] = v.note;
  return j.dump(2) + "\n";
}

}  // namespace check

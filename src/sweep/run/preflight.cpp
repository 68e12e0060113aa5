#include "sweep/run/preflight.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "support/format.h"
#include "support/parallel.h"

namespace sweep {

ModelChoice settleModel(Study& study, const std::optional<tssim::Model>& flag,
                        const std::string& dir, const std::string& file) {
  ModelChoice out;
  if (study.modelGiven()) {
    const std::string given = study.givenModel();
    if (flag && given != tssim::modelKey(*flag)) {
      out.ok = false;
      out.told.push_back(file + " gives the model (" + given + "); --model " +
                         std::string(tssim::modelKey(*flag)) + " contradicts it: drop one of them");
    }
    return out;
  }
  if (flag) {
    study.setDefaultModel(*flag);
    return out;
  }
  // A directory whose study ran while the seed's model was the default
  // keeps it: nothing is run again or lost for a change of default.
  std::error_code ec;
  if (dir.empty() || !std::filesystem::exists(std::filesystem::path(dir) / "sweep.db", ec)) return out;
  try {
    auto store = Store::open(dir, Store::Mode::kReadOnly);
    const std::set<tssim::Model> models = store->caseModels();
    if (models == std::set<tssim::Model>{tssim::Model::kSeed}) {
      study.setDefaultModel(tssim::Model::kSeed);
      out.told.push_back(dir +
                         " holds this study run with the seed model, which it keeps; give "
                         "--model conserving --restart to run it with the conserving model "
                         "(the default of a new study)");
    }
  } catch (const StoreError&) {
    // The run's own opening of the store says what is wrong with it.
  }
  return out;
}

std::vector<std::string> preflight(const Study& study, const Shard& shard, const std::string& file,
                                   StabilityVerdicts& verdicts, const std::atomic<bool>& stop) {
  int64_t total = 0, unstable = 0, cramped = 0, noSteps = 0;
  int64_t stepsWanted = 0;    // the most steps one of them needs at its N
  double worstDiffusion = 0;  // the largest K dt / dz^2 among them
  std::string example;        // the first unstable case's grid and model
  int nodesWanted = 0;
  int64_t implausible = 0;  // lengths that look like millimetres
  std::string implausibleExample;
  // The verdicts first, on every core (a verdict may take a millisecond,
  // and the cases share them where they share a grid and numbers); the
  // pass below then finds them made.
  std::atomic<bool> stopped{false};
  tssim::support::forEachInParallel(
      static_cast<size_t>(study.caseCount()), tssim::support::hardwareThreads(), [&](size_t i) {
        const auto k = static_cast<int64_t>(i) + 1;
        if (stopped.load(std::memory_order_relaxed) || !shard.holds(k)) return;
        if (stop.load(std::memory_order_relaxed)) {
          stopped = true;
          return;
        }
        const tssim::CaseReading reading = tssim::readCase(study.caseText(k));
        if (reading.refusal) return;
        const tssim::Derivation d = tssim::derive(reading.values);
        if (d.refusal || reading.values.nodeCount < 3 || reading.values.stepCount < 5 ||
            d.numbers.Ar == 0) {
          return;
        }
        const int zone = tssim::firstStepZone(reading.values, d.numbers);
        if (zone >= 2) verdicts.verdictFor(reading.values, d.numbers, zone, study.modelOf(k));
      });
  if (stopped) throw StudyStopped();
  // Each case read once more for what the message says.
  for (int64_t k = 1; k <= study.caseCount(); ++k) {
    // Every case (a verdict may take a while): a stop is heard at once.
    if (stop.load(std::memory_order_relaxed)) throw StudyStopped();
    if (!shard.holds(k)) continue;
    ++total;
    const tssim::CaseReading reading = tssim::readCase(study.caseText(k));
    if (reading.refusal) continue;
    const tssim::Case& c = reading.values;
    // An inlet larger than the water is deep, or a depth of kilometres:
    // a length in millimetres, most likely (the study's lengths are metres).
    if (c.inletSize > c.waterDepth || c.waterDepth > 100) {
      if (implausible++ == 0) {
        const bool inlet = c.inletSize > c.waterDepth;
        const double v = inlet ? c.inletSize : c.waterDepth;
        implausibleExample = tssim::support::format(
            "case %lld has %s = %g m (the water %s %g m deep): lengths are in metres; in "
            "millimetres that is %g m",
            static_cast<long long>(k), inlet ? "inlet_size" : "water_depth", v,
            inlet ? "only" : "is", static_cast<double>(c.waterDepth), v / 1000);
      }
    }
    const tssim::Derivation d = tssim::derive(c);
    if (d.refusal || c.nodeCount < 3 || c.stepCount < 5 || d.numbers.Ar == 0) continue;
    const int zone = tssim::firstStepZone(c, d.numbers);
    if (zone < 2) {
      ++cramped;
      const int n = tssim::nodesForTwoZoneNodes(c, d.numbers);
      nodesWanted = n == 0 ? -1 : nodesWanted < 0 ? -1 : std::max(nodesWanted, n);
      continue;
    }
    const tssim::Model model = study.modelOf(k);
    if (verdicts.verdictFor(c, d.numbers, zone, model) != tssim::Verdict::kUnstable) continue;
    ++unstable;
    worstDiffusion = std::max(worstDiffusion, tssim::diffusionNumberOf(c, d.numbers));
    const std::optional<int64_t> steps =
        tssim::stableStepsFor(c, d.numbers, model, verdicts.turnovers());
    if (!steps) {
      ++noSteps;
    } else {
      stepsWanted = std::max(stepsWanted, *steps);
    }
    if (example.empty()) {
      example = "case " + std::to_string(k) + " (" + std::string(tssim::modelKey(model)) +
                ", N = " + std::to_string(c.nodeCount) + ", S = " + std::to_string(c.stepCount) +
                ")";
    }
  }
  std::vector<std::string> out;
  const std::string of = std::to_string(total) + " cases";
  if (implausible > 0) {
    out.push_back(file + ": " + std::to_string(implausible) + " of " + of +
                  " have lengths no tank has: " + implausibleExample +
                  "; give them in metres, or pass --allow-unstable to run them as they are");
  }
  if (unstable > 0) {
    out.push_back(tssim::support::format(
        "%s: %lld of %s would grow without bound (K·Δt/Δz² up to %.2f, limit 3/16; their "
        "model's own update amplifies a mode over the run), the first %s:",
        file.c_str(), static_cast<long long>(unstable), of.c_str(), worstDiffusion,
        example.c_str()));
    if (noSteps < unstable) {
      out.push_back(
          "  up to S = " + std::to_string(stepsWanted) +
          " steps make them stable at their node counts: give " +
          (worstDiffusion > tssim::kDiffusionLimit
               ? std::string("steps = { stability = 0.125 } in [base] (the steps then follow "
                             "from each case)")
               : std::string("more steps (steps = { stability = 0.125, courant = 0.05 } in "
                             "[base] sets them from each case)")) +
          ", or pass --allow-unstable to run them anyway");
    }
    if (noSteps > 0) {
      out.push_back("  " + std::to_string(noSteps) +
                    " of them grow whatever the step count: give them a diffusivity above 0 or "
                    "fewer nodes, or pass --allow-unstable to run them anyway");
    }
  }
  if (cramped > 0) {
    out.push_back(file + ": " + std::to_string(cramped) + " of " + of +
                  " would be refused as zone_too_small (fewer than two nodes in the mixing zone "
                  "at step 1):");
    out.push_back(nodesWanted > 0 ? "  give nodes = " + std::to_string(nodesWanted) +
                                        " or more (the zone then has two cells in every one of "
                                        "them), or pass --allow-unstable to run them anyway"
                                  : "  no node count up to 1000 gives them two zone cells; pass "
                                    "--allow-unstable to run them anyway");
  }
  return out;
}

}  // namespace sweep

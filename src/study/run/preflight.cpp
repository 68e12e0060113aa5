#include "study/run/preflight.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>

#include "port/directory.h"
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
  if (dir.empty() || !tssim::port::exists((std::filesystem::path(dir) / "sweep.db").string()))
    return out;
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

namespace {

// What the pre-flight found among a study's cases, gathered on every core:
// counts, extremes, and the first case of each kind (the smallest number,
// whatever the order the cores took them in).
struct Findings {
  int64_t total = 0, unstable = 0, cramped = 0, noSteps = 0;
  int64_t stepsWanted = 0;    // the most steps one of them needs at its N
  double worstDiffusion = 0;  // the largest K dt / dz^2 among them
  // The seed's cases whose zone has fewer than two cells at step 1: the
  // most nodes one of them needs, those no node count up to 1000 gives two,
  // and the first of each.
  int nodesWanted = 0;
  int64_t noNodes = 0;
  int64_t crampedCase = INT64_MAX, noNodesCase = INT64_MAX;
  int64_t implausible = 0;    // lengths that look like millimetres
  int64_t exampleCase = INT64_MAX, implausibleCase = INT64_MAX;
  std::string example, implausibleExample;
};

// One case's part of the findings.
void examine(const Study& study, int64_t k, StabilityVerdicts& verdicts, Findings& f) {
  ++f.total;
  const tssim::CaseReading reading = tssim::readCase(study.caseText(k));
  if (reading.refusal) return;
  const tssim::Case& c = reading.values;
  // An inlet larger than the water is deep, or a depth of kilometres:
  // a length in millimetres, most likely (the study's lengths are metres).
  if (const std::string note = tssim::implausibleLengthNote(c); !note.empty()) {
    if (f.implausible++ == 0) {
      f.implausibleCase = k;
      f.implausibleExample = "case " + std::to_string(k) + " has " + note;
    }
  }
  const tssim::Derivation d = tssim::derive(c);
  if (d.refusal || c.nodeCount < 3 || c.stepCount < 5 || d.numbers.Ar == 0) return;
  const int zone = tssim::zoneCellsAtStepOne(c, d.numbers);
  const tssim::Model model = study.modelOf(k);
  // The conserving model mixes a zone of any size, whole cells and a part.
  if (zone < 2 && model == tssim::Model::kSeed) {
    ++f.cramped;
    f.crampedCase = std::min(f.crampedCase, k);
    const int n = tssim::nodesForTwoZoneCells(c, d.numbers);
    if (n == 0) {
      ++f.noNodes;
      f.noNodesCase = std::min(f.noNodesCase, k);
    }
    f.nodesWanted = std::max(f.nodesWanted, n);
    return;
  }
  if (verdicts.verdictFor(c, d.numbers, zone, model) != tssim::Verdict::kUnstable) return;
  ++f.unstable;
  f.worstDiffusion = std::max(f.worstDiffusion, tssim::diffusionNumberOf(c, d.numbers));
  const std::optional<int64_t> steps =
      tssim::stableStepsFor(c, d.numbers, model, verdicts.turnovers());
  if (!steps) {
    ++f.noSteps;
  } else {
    f.stepsWanted = std::max(f.stepsWanted, *steps);
  }
  if (f.example.empty()) {
    f.exampleCase = k;
    f.example = "case " + std::to_string(k) + " (" + std::string(tssim::modelKey(model)) +
                ", N = " + std::to_string(c.nodeCount) + ", S = " + std::to_string(c.stepCount) +
                ")";
  }
}

void add(Findings& into, Findings&& part) {
  into.total += part.total;
  into.unstable += part.unstable;
  into.cramped += part.cramped;
  into.noSteps += part.noSteps;
  into.stepsWanted = std::max(into.stepsWanted, part.stepsWanted);
  into.worstDiffusion = std::max(into.worstDiffusion, part.worstDiffusion);
  into.nodesWanted = std::max(into.nodesWanted, part.nodesWanted);
  into.noNodes += part.noNodes;
  into.crampedCase = std::min(into.crampedCase, part.crampedCase);
  into.noNodesCase = std::min(into.noNodesCase, part.noNodesCase);
  into.implausible += part.implausible;
  if (part.exampleCase < into.exampleCase) {
    into.exampleCase = part.exampleCase;
    into.example = std::move(part.example);
  }
  if (part.implausibleCase < into.implausibleCase) {
    into.implausibleCase = part.implausibleCase;
    into.implausibleExample = std::move(part.implausibleExample);
  }
}

}  // namespace

std::vector<std::string> preflight(const Study& study, const Shard& shard, const std::string& file,
                                   StabilityVerdicts& verdicts, const std::atomic<bool>& stop) {
  // Every case once, on every core (a verdict may take a millisecond, and
  // the cases share them where they share a grid and numbers), in parts
  // whose findings are added together in order.
  constexpr int64_t kPart = 256;
  const int64_t count = study.caseCount();
  std::atomic<bool> stopped{false};
  std::vector<Findings> parts = tssim::support::mapInParallel(
      static_cast<size_t>((count + kPart - 1) / kPart), tssim::support::hardwareThreads(),
      [&](size_t part) {
        Findings f;
        const auto from = static_cast<int64_t>(part) * kPart + 1;
        for (int64_t k = from; k < std::min(count + 1, from + kPart); ++k) {
          // A stop is heard at once (a verdict may take a while).
          if (stopped.load(std::memory_order_relaxed)) break;
          if (stop.load(std::memory_order_relaxed)) {
            stopped = true;
            break;
          }
          if (shard.holds(k)) examine(study, k, verdicts, f);
        }
        return f;
      });
  if (stopped) throw StudyStopped();
  Findings all;
  for (Findings& f : parts) add(all, std::move(f));
  std::vector<std::string> out;
  const std::string of = std::to_string(all.total) + " cases";
  if (all.implausible > 0) {
    out.push_back(file + ": " + std::to_string(all.implausible) + " of " + of +
                  " have lengths no tank has: " + all.implausibleExample +
                  "; give them in metres, or pass --allow-unstable to run them as they are");
  }
  if (all.unstable > 0) {
    out.push_back(tssim::support::format(
        "%s: %lld of %s would grow without bound (K·Δt/Δz² up to %.2f, limit 3/16; their "
        "model's own update amplifies a mode over the run), the first %s:",
        file.c_str(), static_cast<long long>(all.unstable), of.c_str(), all.worstDiffusion,
        all.example.c_str()));
    if (all.noSteps < all.unstable) {
      out.push_back(
          "  up to S = " + std::to_string(all.stepsWanted) +
          " steps make them stable at their node counts: give " +
          (all.worstDiffusion > tssim::kDiffusionLimit
               ? std::string("steps = { stability = 0.125 } in [base] (the steps then follow "
                             "from each case)")
               : std::string("more steps (steps = { stability = 0.125, courant = 0.05 } in "
                             "[base] sets them from each case)")) +
          ", or pass --allow-unstable to run them anyway");
    }
    if (all.noSteps > 0) {
      out.push_back("  " + std::to_string(all.noSteps) +
                    " of them grow whatever the step count: give them a diffusivity above 0 or "
                    "fewer nodes, or pass --allow-unstable to run them anyway");
    }
  }
  if (all.cramped > 0) {
    // Not a stability fault: --allow-unstable would only run them into the
    // same refusal, so it is not offered.
    const std::string conserving =
        "run them with the conserving model (--model conserving, or model = \"conserving\"), "
        "which mixes a zone of any size";
    out.push_back(file + ": " + std::to_string(all.cramped) + " of " + of +
                  " would be refused as zone_too_small by the seed's model (fewer than two "
                  "nodes in the mixing zone at step 1), the first case " +
                  std::to_string(all.crampedCase) + ":");
    const int64_t some = all.cramped - all.noNodes;
    if (all.noNodes == 0) {
      out.push_back("  give nodes = " + std::to_string(all.nodesWanted) +
                    " or more (the zone then has two cells in every one of them), or " +
                    conserving);
    } else {
      if (some > 0) {
        out.push_back("  nodes = " + std::to_string(all.nodesWanted) + " or more gives " +
                      std::to_string(some) + " of them two zone cells;");
      }
      out.push_back("  " + std::to_string(all.noNodes) +
                    (all.noNodes == 1 ? " has" : " have") +
                    " fewer than two at any node count up to 1000 (the first case " +
                    std::to_string(all.noNodesCase) + "): " + conserving);
    }
  }
  return out;
}

}  // namespace sweep

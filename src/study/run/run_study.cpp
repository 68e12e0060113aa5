/*
 * Runs a study in memory: refusalBeforeRun decides whether it may start, then runStudy lists the
 * shard's cases and runs them in parallel, keeping their number order.
 */
#include "study/run/run_study.h"

#include <algorithm>

#include "study/run/preflight.h"
#include "study/run/runner.h"
#include "support/parallel.h"

namespace sweep {

RunRefusal refusalBeforeRun(Study& study, const StudyRunOptions& options,
                            StabilityVerdicts& verdicts, const std::atomic<bool>& stop) {
  RunRefusal out;
  // Comes before the pre-flight, which judges each case by the model settled here.
  ModelChoice choice = settleModel(study, options.model, options.dir, options.file);
  out.told = std::move(choice.told);
  if (!choice.ok) {
    out.kind = RunRefusal::Kind::kModel;
    return out;
  }
  if (!options.allowUnstable) {
    out.problems = preflight(study, options.shard, options.file, verdicts, stop);
    if (!out.problems.empty()) out.kind = RunRefusal::Kind::kUnstable;
  }
  return out;
}

StudyRun runStudy(Study& study, const StudyRunOptions& options, int jobs,
                  StabilityVerdicts& verdicts, const std::atomic<bool>& stop) {
  StudyRun out;
  out.refusal = refusalBeforeRun(study, options, verdicts, stop);
  if (out.refusal.kind != RunRefusal::Kind::kNone) return out;
  std::vector<CaseEntry> entries;
  for (int64_t n = 1; n <= study.caseCount(); ++n) {
    if (!options.shard.holds(n)) continue;
    entries.push_back(
        {n, study.caseText(n), study.levelsOf(n), study.modelOf(n), study.labelOf(n)});
  }
  // Sized beforehand so that each thread writes only its own slot, with no lock and whatever order
  // the cases finish in.
  out.cases.resize(entries.size());
  tssim::support::forEachInParallel(entries.size(), std::max(1, jobs), [&](size_t i) {
    if (stop.load()) return;  // the cases left are passed over
    // No curve points are asked for. A case cancelled midway returns nothing and its slot stays
    // empty.
    std::optional<CaseRun> run = runCase(entries[i], 0, stop, verdicts);
    if (run) out.cases[i] = {entries[i], std::move(run->row)};
  });
  return out;
}

}  // namespace sweep

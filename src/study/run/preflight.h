#pragma once
// What is settled and checked of a study before any case runs: the model of
// the cases that do not name one, and the cases that could not run well.

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "study/store/store.h"
#include "study/study/study.h"
#include "study/study/verdicts.h"

namespace sweep {

// Settles the model of the cases the study does not give one: --model
// (`flag`) where given; else the model that DIR's study was run with when
// all its cases ran with the seed's (a directory made while that was the
// default keeps it, and is told so; an empty `dir` is none); else the
// conserving model. A --model
// that contradicts the study's own is refused. Returns the lines to tell,
// and false when the run must not go on.
struct ModelChoice {
  bool ok = true;
  std::vector<std::string> told;
};
ModelChoice settleModel(Study& study, const std::optional<tssim::Model>& flag,
                        const std::string& dir, const std::string& file);

// From the derived numbers and each model's own update alone: the cases of
// the shard that would grow without bound, and those refused as
// zone_too_small; a message with the fix in the study's own terms, or
// nothing when every case can run. StudyStopped when `stop` is set.
std::vector<std::string> preflight(const Study& study, const Shard& shard, const std::string& file,
                                   StabilityVerdicts& verdicts, const std::atomic<bool>& stop);

}  // namespace sweep

#pragma once
// A study run as tssim-sweep and Python run one: the model of the cases
// settled, what would grow without bound refused, then every case.
// tssim-sweep runs the cases into its store (runner.h: a run that a stop
// or a crash leaves whole); Python in memory, here.

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "study/store/store.h"
#include "study/study/study.h"
#include "study/study/verdicts.h"

namespace sweep {

struct StudyRunOptions {
  std::optional<tssim::Model> model;  // asked for: must agree with the study's own
  std::string dir;                    // the directory it runs into ("" for none)
  std::string file;                   // the study's name, in the messages
  bool allowUnstable = false;         // run the cases that would grow without bound
  Shard shard;
};

// What stands against a run before any case is made: a model that
// contradicts the study's own, or cases that would grow without bound
// (unless allowed).
struct RunRefusal {
  enum class Kind { kNone, kModel, kUnstable };
  Kind kind = Kind::kNone;
  std::vector<std::string> told;      // the model's lines, to tell either way
  std::vector<std::string> problems;  // the pre-flight's, for kUnstable
};
// Settles `study`'s model and runs the pre-flight. StudyStopped when `stop`
// is set.
RunRefusal refusalBeforeRun(Study& study, const StudyRunOptions& options,
                            StabilityVerdicts& verdicts, const std::atomic<bool>& stop);

struct StudyRun {
  RunRefusal refusal;
  std::vector<StoredCase> cases;  // in order; none when refused
};
// A whole run in memory, on `jobs` threads: refusalBeforeRun, then every
// case of the shard. A case a stop came before is left empty.
StudyRun runStudy(Study& study, const StudyRunOptions& options, int jobs,
                  StabilityVerdicts& verdicts, const std::atomic<bool>& stop);

}  // namespace sweep

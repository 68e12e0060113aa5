#pragma once
// Runs the pending cases of a study on many threads and commits them to the
// store in groups, until all are done or a stop is asked for.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "study/store/store.h"
#include "study/study/verdicts.h"

namespace sweep {

struct RunnerSettings {
  int jobs = 1;
  bool keepFiles = false;  // DIR/cases/NNNNNN/{ts.dat,ts.out,ondo.out}
  std::string dir;
  int32_t turnovers = tssim::kDefaultTurnovers;  // the conserving model's most
  std::set<int64_t> curveCases;                  // the cases whose outlet curve the charts need
  // The pre-flight's verdicts, which the cases then find made (its own are
  // made where this is null or made for other turnovers).
  StabilityVerdicts* verdicts = nullptr;
  double groupSeconds = 0.02;                    // at most this much wall time between commits
  bool terminal = false;                         // the progress bar on standard error
  // Told how many threads the system gave when it gave fewer than asked.
  std::function<void(size_t)> onFewerThreads;
};

struct RunnerOutcome {
  int64_t finished = 0;  // in this call
  int64_t refused = 0;
  double seconds = 0;
  bool stopped = false;  // a stop was asked for before all were done
  int64_t threads = 0;   // the threads the cases ran on
};

// Runs the store's `pendingCount` pending cases, read from it a page at a
// time; `stop` (set by a signal) drops the running cases and ends after
// committing the finished ones. A failure of the store stops the run and is
// thrown after the workers have ended.
RunnerOutcome runPending(Store& store, int64_t pendingCount, int64_t alreadyDone, int64_t total,
                         const RunnerSettings& settings, const std::atomic<bool>& stop);

// Writes DIR/cases/NNNNNN/ for each finished case of `store` that lacks its
// files (cases finished before --keep-files was asked for), running them
// again on `jobs` threads: the files are the bytes tssim writes. Returns how
// many were written; a stop ends it early.
int64_t writeMissingCaseFiles(const std::string& dir, Store& store, int jobs,
                              const std::atomic<bool>& stop,
                              int32_t turnovers = tssim::kDefaultTurnovers);

// One case run as a study runs it: its whole result and the row to store,
// whose curve and pictures keep at most `curvePoints` points of the outlet
// (steps 1, stride, 2 stride, ...). Nothing when the run was stopped.
struct CaseRun {
  std::unique_ptr<tssim::RunResult> result;
  CaseRow row;
};
std::optional<CaseRun> runCase(const CaseEntry& entry, int curvePoints,
                               const std::atomic<bool>& stop, StabilityVerdicts& verdicts);

// One case, as a worker runs it: the row to store, or nothing when the run
// was stopped. Writes the case's files when asked.
std::optional<CaseRow> runOneCase(const CaseEntry& entry, bool wantCurve,
                                  const std::string& keepDir, const std::atomic<bool>& stop,
                                  StabilityVerdicts& verdicts);

}  // namespace sweep

/*
 * Carries out the two commands on a study directory: running a study, and exporting what the
 * directory already holds. A run loads the study, compares its fingerprint and shard with those in
 * the store, then either resumes or records it anew, and hands the pending cases to runPending().
 * Both commands end in exportResults() with cases read from the store, so the database is the
 * single source of the results. Errors end as a message on stderr and an exit code.
 */
#include "sweep/sweep_commands.h"

#include <cstdio>
#include <filesystem>

#include "port/file.h"
#include "sweep/charts.h"
#include "sweep/results_csv.h"
#include "sweep/runner.h"

namespace sweep {
namespace {

void tell(const std::string& what) {
  std::fprintf(stderr, "tssim-sweep: %s\n", what.c_str());
}

// The study's fingerprint, and into `cases` (when given) the cases that
// the shard runs, from one expansion.
std::string expand(const Study& study, const Shard& shard, std::vector<CaseEntry>* cases) {
  // Without a list to fill, no callback is passed and no case is collected.
  if (cases == nullptr) return study.fingerprint();
  return study.fingerprint([&](int64_t k, const std::string& text) {
    // Case numbers start at 1: shard 1 of 4 holds those with (k - 1) % 4 == 1, so 2, 6, 10 and so
    // on.
    if (shard.holds(k)) cases->push_back({k, text, study.levelsOf(k)});
  });
}

}  // namespace

void exportResults(const std::string& dir, const StudyMeta& meta,
                   const std::vector<StoredCase>& cases, bool charts) {
  replaceFileAtomically((std::filesystem::path(dir) / "results.csv").string(),
                        resultsCsvText(cases));
  if (charts) writeCharts(dir, meta, cases);
}

// Returns 0 when the run is complete, even if cases were refused, 1 for a failure on the way, 2
// for an unusable study or a directory holding another one, and 130 when stopped.
int runCommand(const RunCommandOptions& o, const std::atomic<bool>& stop) {
  std::optional<Study> study;
  try {
    study = loadStudy(o.study, o.maxCases);
  } catch (const StudyError& e) {
    tell(e.what());
    return 2;
  }
  try {
    std::error_code ec;
    // A directory that exists already is no error here.
    std::filesystem::create_directories(o.dir, ec);
    if (ec) {
      tell(o.dir + ": " + ec.message());
      return 1;
    }
    auto store = Store::open(o.dir, true);
    std::optional<StudyMeta> meta = store->meta();
    // A new directory needs the shard's cases as well as the fingerprint; a
    // resumed one has its cases already.
    std::vector<CaseEntry> shardCases;
    const std::string fingerprint = expand(*study, o.shard, meta ? nullptr : &shardCases);
    // The shard counts too: the same study under another shard has other cases, so its results
    // cannot be continued.
    const bool same = meta && meta->fingerprint == fingerprint &&
                      meta->shard.index == o.shard.index && meta->shard.count == o.shard.count;
    // A match goes on with the finished cases kept, whether or not o.restart is set.
    if (meta && !same && !o.restart) {
      tell(o.dir + " holds a different study" +
           (meta->fingerprint == fingerprint ? " shard (" + meta->shard.text() + ")" : "") +
           ": give --restart to replace it");
      return 2;
    }
    if (!same) {
      // The first expansion collected nothing because meta was present, so the cases are gathered
      // now.
      if (meta) expand(*study, o.shard, &shardCases);  // --restart over another study
      meta = StudyMeta{fingerprint, o.shard, study->caseCount(), study->title(), study->axes()};
      store->initialise(*meta, shardCases);
      shardCases = {};
    }
    // Must follow initialise(), which would delete the session row.
    store->beginSession();
    const std::vector<CaseEntry> pending = store->pending();
    const int64_t done = store->finishedCount();
    // The total is that of this shard, not of the study: 40 done and 60 pending make 100.
    const int64_t total = done + static_cast<int64_t>(pending.size());

    RunnerSettings settings;
    settings.jobs = o.jobs;
    settings.keepFiles = o.keepFiles;
    settings.dir = o.dir;
    settings.curveCases = breakthroughCases(meta->axes);
    settings.terminal = tssim::port::isTerminal(tssim::port::Stream::kStandardError);
    const RunnerOutcome outcome = runPending(*store, pending, done, total, settings, stop);
    // A stopped run leaves before the export. Its committed cases stay in the store, and the next
    // run leaves them out of pending(). 130 is the shell's convention for an interrupt, 128 + 2.
    if (outcome.stopped) {
      tell("stopped: " + std::to_string(done + outcome.finished) + " of " + std::to_string(total) +
           " cases are safe in " + store->path() + "; run the same command again to go on");
      return 130;
    }
    // Read back in full, so that cases from earlier runs are in the results too.
    const std::vector<StoredCase> cases = store->finished();
    exportResults(o.dir, *meta, cases, o.charts);
    int64_t refused = 0;
    for (const StoredCase& c : cases) refused += c.row.status != 0 ? 1 : 0;
    char summary[256];
    std::snprintf(summary, sizeof summary,
                  "%lld cases run now (%lld before), %lld refused in all, %.2f s",
                  static_cast<long long>(outcome.finished), static_cast<long long>(done),
                  static_cast<long long>(refused), outcome.seconds);
    tell(summary);
    tell("results in " + (std::filesystem::path(o.dir) / "results.csv").string() +
         (o.charts ? ", charts in " + (std::filesystem::path(o.dir) / "charts").string() : ""));
    return 0;
  } catch (const std::exception& e) {
    tell(e.what());
    return 1;
  }
}

int exportCommand(const std::string& dir, bool charts) {
  try {
    // Tested first so that a missing study gives 2 and a plain message, not the exception of a
    // failed open.
    if (!std::filesystem::exists(std::filesystem::path(dir) / "sweep.db")) {
      tell(dir + " holds no study");
      return 2;
    }
    auto store = Store::open(dir, false);
    const std::optional<StudyMeta> meta = store->meta();
    // The file can exist without a study, if a run ended before initialise() committed.
    if (!meta) {
      tell(dir + " holds no study");
      return 2;
    }
    exportResults(dir, *meta, store->finished(), charts);
    return 0;
  } catch (const std::exception& e) {
    tell(e.what());
    return 1;
  }
}

}  // namespace sweep

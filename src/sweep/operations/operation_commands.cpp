/*
 * Runs, exports, ranks, merges and compares studies whose base is an operation, each command
 * turning its outcome or exception into an exit status. A command that works on a study directory
 * takes that directory's lock first, then opens its store, reads or writes it, and leaves the
 * tables and result files to the functions of operation_outputs. What describes a study passes
 * between commands as the store's meta, a map of strings that a run writes and the others read
 * back. Cases and runs move in groups, so that a large study need not be held whole while it is
 * checked, stored or merged.
 */
#include "sweep/operations/operation_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "port/console.h"
#include "port/directory.h"
#include "port/file.h"
#include "sweep/commands/study_lock.h"
#include "sweep/commands/tell.h"
#include "sweep/operations/operation_outputs.h"
#include "study/operations/operation_run.h"
#include "study/operations/operation_table.h"
#include "study/study/conditions.h"
#include "tssim/operate.h"

namespace sweep::operations {
namespace {

}  // namespace

// Lists and the select are flattened to JSON text because the meta holds strings only;
// readStudyShape parses the same keys back, so a key renamed or reshaped here has to change there
// too.
Meta operationMetaOf(const OperationStudy& study, const std::string& studyPath,
                     const Shard& shard) {
  nlohmann::ordered_json axes = nlohmann::ordered_json::array();
  for (const OperationAxis& a : study.axes()) {
    axes.push_back({{"path", a.path}, {"column", a.column}, {"values", a.values}});
  }
  nlohmann::ordered_json fixed = nlohmann::ordered_json::array();
  for (const auto& [path, value] : study.fixedValues()) fixed.push_back({path, value});
  nlohmann::ordered_json figures = figureNames(study);
  const OperationSelect& s = study.select();
  nlohmann::ordered_json select = {{"count", s.count}, {"ascending", s.ascending},
                                   {"where", s.where}};
  // Left out when the study names no column, which the reader takes as unset and effective() then
  // fills in.
  if (s.by) select["by"] = *s.by;
  return {{"kind", "operation"},
          {"fingerprint", study.fingerprint()},
          {"title", study.title()},
          {"study_file", std::filesystem::absolute(studyPath).lexically_normal().string()},
          {"operation_file", study.operationPath()},
          {"load_hash", study.loadHash()},
          {"model_version", std::to_string(tssim::kOperationModelVersion)},
          {"case_count", std::to_string(study.caseCount())},
          {"shard", shard.text()},
          {"axes", axes.dump()},
          {"fixed", fixed.dump()},
          {"figures", figures.dump()},
          {"select", select.dump()},
          {"made_by_merge", "0"}};
}

namespace {

// Each level is an index into the values of the axis at the same place: for an axis tank_volume
// with values 100 and 200, level 1 gives "tank_volume = 200". A study without axes has the base as
// its one case.
std::string describeLevels(const OperationStudy& study, const std::vector<int>& levels) {
  std::string out;
  for (size_t i = 0; i < study.axes().size(); ++i) {
    out += (out.empty() ? "" : ", ") + study.axes()[i].column + " = " +
           study.axes()[i].values[static_cast<size_t>(levels[i])];
  }
  return out.empty() ? "the base operation" : out;
}

}  // namespace


namespace {

// The pre-flight: every case of the shard expanded, read and checked as
// tssim-operate checks it before it runs, a group at a time; the refusals
// told with the first case and the fix.
std::vector<std::string> preflight(const OperationStudy& study, const Shard& shard, int jobs) {
  CaseReader reader(study);
  struct Refused {
    int64_t first = 0;
    std::vector<int> levels;
    size_t count = 0;
  };
  // The map counts by reason, while order keeps the reasons as they were first met, so that they
  // are told in that order and not alphabetically.
  std::map<std::string, Refused> byReason;
  std::vector<std::string> order;
  // One slot for each place in a group, used again by the next group. Each case assigns its slot,
  // with nothing if it is not refused, so no refusal is left over from the group before.
  std::vector<std::optional<std::string>> refusals(kGroupCases);
  forEachCaseGroup(
      study, shard, jobs,
      [&](OperationCase& c, size_t at) {
        refusals[at] = reader.refusal(c.text);
        // The text becomes the key of byReason: whatever differs from case to case has to go, or
        // one mistake would be told once for each case.
        if (refusals[at]) refusals[at] = withoutCasePlace(*refusals[at], study.operationPath());
        // The expanded text has served once it is checked; the second callback needs just the
        // number and the levels.
        c.text.clear();
      },
      [&](std::vector<OperationCase>& cases) {
        for (size_t i = 0; i < cases.size(); ++i) {
          if (!refusals[i]) continue;
          // A reason met again leaves the entry as it is, so first and levels stay those of the
          // first case. The count starts at 0 and is raised for that case too: cases 4, 9 and 12
          // refused alike give first 4 and count 3.
          auto [it, added] = byReason.try_emplace(*refusals[i], Refused{cases[i].number, cases[i].levels, 0});
          if (added) order.push_back(*refusals[i]);
          ++it->second.count;
        }
      });
  // A reason the operation file gives alone is mended there, not in [vary].
  std::optional<std::string> own;
  // The base is read on its own only when something was refused, to learn whether the mistake is
  // there already without any varied value.
  if (!order.empty()) {
    own = reader.refusal(study.baseText());
    if (own) own = withoutCasePlace(*own, study.operationPath());
  }
  std::vector<std::string> out;
  for (const std::string& reason : order) {
    const Refused& r = byReason[reason];
    const std::string fix =
        own && *own == reason
            ? "; the operation file gives it without the study's values: mend " +
                  study.operationPath()
            : "; change those values in the study's [vary] (or run them anyway with "
              "--allow-unstable, each row saying why)";
    out.push_back(std::to_string(r.count) + " case" + (r.count == 1 ? "" : "s") +
                  " would be refused, the first case " + std::to_string(r.first) + " (" +
                  describeLevels(study, r.levels) + "): " + reason + fix);
  }
  return out;
}

// The shard's cases, expanded a group at a time, for the store.
CaseGroups casesOf(const OperationStudy& study, const Shard& shard, int jobs) {
  // The study is captured by reference and has to outlive the returned function; shard and jobs
  // are copied. The empty argument leaves out the step for each case.
  return [&study, shard, jobs](const auto& take) {
    forEachCaseGroup(study, shard, jobs, {}, [&](std::vector<OperationCase>& cases) { take(cases); });
  };
}

bool terminalErr() { return tssim::port::isTerminal(tssim::port::Stream::kStandardError); }

}  // namespace

int preflightOperationStudy(const std::string& studyPath, int64_t maxCases) {
  try {
    const OperationStudy study = OperationStudy::load(studyPath, maxCases);
    // hardware_concurrency may return 0 where the number is not known, hence the floor of 1.
    const int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // A default Shard, so the whole study is checked once and not one array task's part of it.
    const std::vector<std::string> problems = preflight(study, Shard{}, jobs);
    for (const std::string& p : problems) tell(p);
    return problems.empty() ? 0 : 2;
  } catch (...) {
    return toldCurrentException();
  }
}

bool toldNotAnOperation(const std::string& dir, const Meta& old) {
  // An empty meta is a store just made, which any study may take. A meta without a kind counts as
  // one of tssim cases.
  if (old.empty()) return false;
  const auto kind = old.find("kind");
  if (kind != old.end() && kind->second == "operation") return false;
  tell(dir + " holds a study of tssim cases, not of an operation: give another directory");
  return true;
}

// Exit statuses: 0 done, 2 refused, 130 stopped, 1 when the directory cannot be made, and for an
// exception what toldCurrentException gives. Cases that are missing or refused while running do
// not change the status.
int runOperationStudy(const OperationRunOptions& o, const std::atomic<bool>& stop) {
  try {
    const OperationStudy study = OperationStudy::load(o.study, o.maxCases);
    // Comes before the directory is made or locked, so a study refused here leaves nothing behind
    // on disk.
    if (!o.allowRefused) {
      const std::vector<std::string> problems = preflight(study, o.shard, o.jobs);
      if (!problems.empty()) {
        for (const std::string& p : problems) tell(p);
        return 2;
      }
    }
    if (toldUnmadeDirectory(o.dir)) return 1;
    // Declared before the store, so it is released after the store is closed. The meta must be
    // read under it, as the checks below decide whether the directory may be written.
    const StudyLock lock = holdToWrite(o.dir);
    auto store = OperationStore::open(o.dir, true);
    const Meta old = store->meta();
    if (toldNotAnOperation(o.dir, old)) return 2;
    if (!old.empty()) {
      // A restart passes this check and the next one, because the runs they protect are dropped
      // further down.
      if (old.at("shard") != o.shard.text() && !o.restart) {
        tell(o.dir + " holds shard " + old.at("shard") + ", not " + o.shard.text() +
             ": give the directory of that shard (or --restart)");
        return 2;
      }
      const std::string version = std::to_string(tssim::kOperationModelVersion);
      if (old.at("model_version") != version && !o.restart) {
        tell(o.dir + " was run with version " + old.at("model_version") +
             " of the operation model, this is version " + version +
             ": its figures would differ; --restart runs every case again");
        return 2;
      }
      if (old.at("load_hash") != study.loadHash()) {
        // Runs are kept by the load's bytes: a load edited back to bytes
        // run before finds its runs again.
        tell("the load or schedule file has changed since " + o.dir +
             " was last run: a case runs again unless a run of it on these bytes is kept");
      }
    }
    // Has to come before finishedCount, or the dropped runs would count as done and their cases
    // would not run again.
    if (o.restart) store->dropRuns();
    // Done on each run, changed study or not. Both counts are taken after it, so they speak of the
    // cases the study has now: 120 cases with 80 runs kept are told as 80 reused and 40 run now.
    store->replaceStudy(operationMetaOf(study, o.study, o.shard), casesOf(study, o.shard, o.jobs));
    const int64_t total = store->caseCount();
    const int64_t done = store->finishedCount();
    // A changed (a grown) study keeps the runs of the cases it still has.
    if (!old.empty() && old.at("fingerprint") != study.fingerprint() && !o.restart) {
      tell(std::to_string(total) + " cases: " + std::to_string(done) + " reused, " +
           std::to_string(total - done) + " run now");
    }
    store->beginSession();
    RunCounts counts;
    // With nothing pending the counts stay at their defaults, and the outputs below are still
    // written afresh.
    if (done < total) {
      counts = runPendingCases(*store, study, o.jobs, done, total, terminalErr(), stop);
    }
    std::fprintf(stderr, "tssim-sweep: %lld cases (%lld run now, %lld refused) in %.1f s\n",
                 static_cast<long long>(total), static_cast<long long>(counts.finished),
                 static_cast<long long>(counts.refused), counts.seconds);
    // Also reached after a stop, so the result files show what was finished up to then.
    writeOperationOutputs(o.dir, *store, o.outputs, true, o.writers);
    // The flag is read again because a stop can come while the outputs are written, or when there
    // was nothing to run.
    if (counts.stopped || stop.load()) {
      tell("stopped: the finished cases are kept; run the same command again to resume");
      return 130;
    }
    return 0;
  } catch (...) {
    return toldCurrentException();
  }
}

int exportOperationStudy(const std::string& dir, const Outputs& outputs,
                         const Writers& writers) {
  try {
    // A writer's lock although the runs stay as they are: the result files in the directory are
    // replaced.
    const StudyLock lock = holdToWrite(dir);
    auto store = OperationStore::open(dir, false);
    const bool whole = writeOperationOutputs(dir, *store, outputs, true, writers);
    return whole ? 0 : 3;
  } catch (...) {
    return toldCurrentException();
  }
}

int bestOperationDesigns(const OperationBestOptions& o) {
  try {
    const StudyLock lock = holdToRead(o.dir);
    auto store = OperationStore::open(o.dir, false, true);
    // The shape alone is read, without rows; the rows pass through the ranking in a second walk
    // over the store.
    const StudyTable t = readStudyShape(*store);
    OperationSelect select = t.select;
    if (o.count) select.count = *o.count;
    // A column given on the command line brings its own direction, so the study's is dropped: a
    // study ranked smallest first, asked for another column without ascending, ranks that one
    // largest first. Without a column, ascending can turn smallest first on but not off.
    if (o.by) {
      select.by = *o.by;
      select.ascending = o.ascending;
    } else if (o.ascending) {
      select.ascending = true;
    }
    // Conditions given here take the place of the study's, they are not added to them.
    if (!o.where.empty()) select.where = o.where;
    // Ranked as the rows pass: what is held is the best so far.
    Ranking ranking(t, select);
    forEachRow(*store, t, [&](const TableRow& r) { ranking.add(r); });
    const std::vector<TableRow>& best = ranking.rows();
    const std::string text = o.csv ? rowsCsv(t, best) : rowsText(t, best, select);
    std::fputs(text.c_str(), stdout);
    return 0;
  } catch (...) {
    return toldCurrentException();
  }
}

int mergeOperationShards(const std::string& dir, const std::vector<std::string>& shards,
                         const Outputs& outputs, const Writers& writers) {
  try {
    if (shards.empty()) {
      tell("merge needs the shard directories");
      return 2;
    }
    // First what each shard is: one study's, of one model.
    std::optional<Meta> first;
    // Resolved, so that two spellings of one directory compare equal. Where the path does not
    // resolve, the test against the shards is left out.
    const std::optional<std::string> into = tssim::port::resolvedPath(dir);
    for (const std::string& s : shards) {
      if (!isOperationStudyDir(s)) {
        tell(s + " holds no shard of an operation study");
        return 2;
      }
      if (into && tssim::port::resolvedPath(s) == into) {
        tell(dir + " is one of the shards: merge them into a directory of its own");
        return 2;
      }
      // Held for this turn of the loop only; the second pass locks and opens each shard again. All
      // shards are checked before the merged directory is touched.
      const StudyLock lock = holdToRead(s);
      auto store = OperationStore::open(s, false, true);
      const Meta m = store->meta();
      if (!first) {
        first = m;
      } else if (m.at("fingerprint") != first->at("fingerprint") ||
                 m.at("model_version") != first->at("model_version")) {
        tell(s + " is a shard of another study than " + shards.front() + ": merge one study's shards");
        return 2;
      }
    }
    tssim::port::makeDirectories(dir);  // a failure is the lock's or the store's below
    const StudyLock lock = holdToWrite(dir);
    auto store = OperationStore::open(dir, true);
    Meta meta = *first;
    // readStudyShape goes by this text to decide whether cases absent from the store count as
    // missing, so a merge must not keep the first shard's own.
    meta["shard"] = Shard{}.text();
    meta["made_by_merge"] = "1";
    // Then their cases and runs, a group at a time (a case or a run that
    // two shards hold is written once).
    const auto eachShard = [&](const std::function<void(OperationStore&)>& read) {
      for (const std::string& s : shards) {
        const StudyLock reading = holdToRead(s);
        read(*OperationStore::open(s, false, true));
      }
    };
    store->replaceStudy(meta, [&](const auto& take) {
      std::vector<OperationCase> group;
      eachShard([&](OperationStore& shard) {
        // The row is ignored here: the cases are stored first, and their runs are committed once
        // replaceStudy has returned.
        shard.forEachCase([&](const OperationCase& c, const OperationRow*) {
          group.push_back(c);
          if (static_cast<int64_t>(group.size()) >= kGroupCases) {
            take(group);
            group.clear();
          }
        });
      });
      // The rest of the last group, which is empty when the cases fill their groups exactly.
      take(group);
    });
    std::vector<FinishedRun> runs;
    eachShard([&](OperationStore& shard) {
      shard.forEachRun([&](const FinishedRun& r) {
        runs.push_back(r);
        if (static_cast<int64_t>(runs.size()) >= kGroupCases) {
          store->commit(runs);
          runs.clear();
        }
      });
    });
    // The buffer carries over from one shard to the next, so what is left of it is committed once,
    // after the last shard. The outputs come after this, as they read the store.
    store->commit(runs);
    const bool whole = writeOperationOutputs(dir, *store, outputs, true, writers);
    return whole ? 0 : 3;
  } catch (...) {
    return toldCurrentException();
  }
}

int compareOperationStudies(const std::string& a, const std::string& b, const std::string& out) {
  if (toldOutputIsAStudysOwn(out)) return 2;
  try {
    const StudyLock lockA = holdToRead(a);
    const StudyLock lockB = holdToRead(b);
    auto storeA = OperationStore::open(a, false, true);
    auto storeB = OperationStore::open(b, false, true);
    // Whole tables, not just shapes: rows are matched by their values, and the two stores need not
    // hold them in the same order.
    const StudyTable ta = readStudyTable(*storeA);
    const StudyTable tb = readStudyTable(*storeB);
    // The text is complete before the output is opened, so a failure to read or compare leaves
    // that file as it was.
    const std::string text = compareTables(ta, tb, a, b);
    // A device or a FIFO is written through, a file replaced whole.
    throwIfFailed(tssim::port::writeOutput(out, text), out);
    return 0;
  } catch (...) {
    return toldCurrentException();
  }
}

}  // namespace sweep::operations

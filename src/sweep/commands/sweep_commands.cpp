#include "sweep/commands/sweep_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "port/directory.h"
#include "port/file.h"
#include "support/format.h"
#include "sweep/commands/study_lock.h"
#include "sweep/commands/tell.h"
#include "sweep/outputs/best.h"
#include "sweep/outputs/charts.h"
#include "sweep/outputs/report.h"
#include "study/rows/results_csv.h"
#include "study/rows/results_rows.h"
#include "sweep/outputs/results_xlsx.h"
#include "study/run/preflight.h"
#include "study/run/run_study.h"
#include "study/run/runner.h"

namespace sweep {
namespace {

// Expands the study once: its fingerprint, and into `sink` (when given) the
// cases the shard runs.
std::string expand(const Study& study, const Shard& shard, CaseSink* sink,
                   const std::atomic<bool>& stop) {
  if (sink == nullptr) return study.fingerprint({}, &stop);
  return study.fingerprint(
      [&](int64_t k, const std::string& text) {
        if (shard.holds(k)) {
          sink->add({k, text, study.levelsOf(k), study.modelOf(k), study.labelOf(k)});
        }
      },
      &stop);
}

// Opens DIR/sweep.db for a run; with --restart a damaged one is replaced.
std::unique_ptr<Store> openForRun(const RunCommandOptions& o) {
  try {
    return Store::open(o.dir, Store::Mode::kCreate);
  } catch (const StoreDamaged& e) {
    if (!o.restart) throw;
    tell(std::string(e.what()) + ": replaced, as --restart asks");
    for (const char* suffix : {"", "-wal", "-shm"}) {
      tssim::port::removeEntry((std::filesystem::path(o.dir) / (std::string("sweep.db") + suffix)).string());
    }
    return Store::open(o.dir, Store::Mode::kCreate);
  }
}

// Makes the store hold every case of the shard, and no other: a directory
// that merge wrote holds only the cases finished then.
void completeCaseList(Store& store, const StudyMeta& meta, const Study& study,
                      const std::atomic<bool>& stop) {
  const int64_t expected = meta.shardCaseCount();
  Store::CaseSpan span = store.caseSpan();
  const auto inRange = [&] {
    return span.count == 0 || (span.first >= 1 && span.last <= meta.caseCount);
  };
  if (span.count < expected && inRange()) {
    store.addMissingCases([&](CaseSink& sink) { expand(study, meta.shard, &sink, stop); });
    span = store.caseSpan();
  }
  if (span.count != expected || !inRange()) {
    throw StoreDamaged(store.path() + " holds " + std::to_string(span.count) +
                       " cases where the study's shard has " + std::to_string(expected) +
                       "; the finished cases can be run again with --restart");
  }
}

bool sameAxes(const std::vector<Axis>& a, const std::vector<Axis>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].field != b[i].field || a[i].texts != b[i].texts) {
      return false;
    }
  }
  return true;
}

}  // namespace

const CaseRow* FinishedByIdentity::find(const CaseEntry& c, bool needsCurve) const {
  const auto it = rows_.find(identity(c));
  if (it == rows_.end()) return nullptr;
  const CaseRow& row = it->second;
  // A breakthrough chart's case needs its curve, which only a run keeps.
  if (needsCurve && row.figures && row.curve.empty()) return nullptr;
  return &row;
}

std::string FinishedByIdentity::identity(const CaseEntry& c) {
  return std::string(tssim::modelKey(c.model)) + "\n" + c.tsDat;
}

FinishedByIdentity finishedByIdentity(std::vector<StoredCase> cases, bool sameTurnovers) {
  FinishedByIdentity out;
  for (StoredCase& c : cases) {
    if (!sameTurnovers && c.entry.model == tssim::Model::kConserving) continue;
    // A row stored without its checks (by an older tssim-sweep) is run
    // again to have them; a case refused before its first step never has
    // any.
    const bool checked = c.row.record.has_value() ||
                         (c.row.status != 0 && c.row.reason != "diverged" && !c.row.figures);
    if (!checked) continue;
    out.rows_.emplace(FinishedByIdentity::identity(c.entry), std::move(c.row));
  }
  return out;
}

namespace {

// Writes standard output at once; false when it could not be written.
bool print(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

// The study's best designs by its [select] (or the first ten by Etas), on
// standard output: what run, export and merge end with.
void printBestSummary(const Ranking& r) {
  std::string text = "best designs by " + r.by + (r.ascending ? " (the least first)" : "");
  for (size_t i = 0; i < r.where.size(); ++i) text += (i == 0 ? ", where " : " and ") + r.where[i];
  text += ":\n" + r.table;
  for (const std::string& line : r.leftOut) text += line + "\n";
  if (!print(text)) tell("standard output: cannot be written");
}

}  // namespace

int bestCommand(const BestCommandOptions& o) {
  try {
    if (!tssim::port::exists((std::filesystem::path(o.dir) / "sweep.db").string())) {
      tell(o.dir + " holds no study");
      return 2;
    }
    const StudyLock reading = holdToRead(o.dir);
    auto store = Store::open(o.dir, Store::Mode::kReadOnly);
    const std::optional<StudyMeta> meta = store->meta();
    if (!meta) {
      tell(o.dir + " holds no study");
      return 2;
    }
    Selection s = selectionOf(*meta);
    if (o.count) s.count = *o.count;
    if (o.by) {
      // Another column than the study's ranks in its own direction.
      if (*o.by != s.by) s.ascending = false;
      s.by = *o.by;
    }
    if (o.ascending) s.ascending = true;
    if (!o.where.empty()) {
      s.where.clear();
      for (const std::string& w : o.where) s.where.push_back(parseCondition(w));
    }
    const Ranking r = rankBest(*store, *meta, s, o.csv);
    std::string text = r.table;
    for (const std::string& line : r.leftOut) {
      if (o.csv) {
        tell(line);  // the CSV stays a table
      } else {
        text += line + "\n";
      }
    }
    if (!print(text)) {
      tell("standard output: cannot be written");
      return 1;
    }
    return 0;
  } catch (...) {
    return toldCurrentException();
  }
}

ExportCounts exportResults(const std::string& dir, const StudyMeta& meta, Store& store,
                           const Outputs& outputs) {
  // The charts draw in processes of their own, made now; they are handed
  // the cases once all are read, and draw while the report is made.
  std::optional<ChartWriter> charts;
  if (outputs.charts) {
    charts.emplace(dir, meta);
    charts->removeLeftovers();
  }
  // The finished cases are read once, a batch at a time, and each row goes
  // to every output as it comes: the table and the spreadsheet are written
  // as they grow, the ranking, the report and the charts keep what they
  // need. A study of millions is read in the memory of a batch.
  const std::string tablePath = (std::filesystem::path(dir) / "results.csv").string();
  tssim::port::WriteResult failure;
  const std::unique_ptr<tssim::port::ReplacingFile> table =
      tssim::port::ReplacingFile::open(tablePath, failure);
  throwIfFailed(failure, tablePath);
  std::string pending;
  appendCsvRow(pending, resultsColumns());
  const int64_t stored = store.finishedCount();
  BestRanker ranker(selectionOf(meta), meta);
  ReportRows reportRows(meta.axes, stored);
  // results.xlsx, where a sheet holds the study.
  std::optional<ResultsXlsx> sheet;
  if (outputs.xlsx) {
    if (stored > static_cast<int64_t>(kMostSheetRows)) {
      tell("results.xlsx: not written, as " + std::to_string(stored) +
           " rows are more than a spreadsheet holds; results.csv has them all");
    } else {
      sheet.emplace((std::filesystem::path(dir) / "results.xlsx").string());
    }
  }
  ExportCounts counts;
  const auto take = [&](const ResultsRow& row) {
    appendResultsRow(pending, row.fields);
    if (pending.size() >= (1 << 20)) {
      table->append(pending);
      pending.clear();
    }
    if (sheet) sheet->add(row.fields);
    ranker.add(row);
    if (outputs.report) reportRows.add(row);
    if (charts) charts->add(*row.stored);
    counts.refused += row.stored->row.status != 0 ? 1 : 0;
  };
  counts.finished = forEachResultsRow(store, rowContextOf(meta), take);
  table->append(pending);
  pending = std::string();
  if (charts) charts->draw();
  // The table is synced while the ranking and the report are made (each
  // sync takes a few milliseconds); all of them are on disk before the
  // summary is told.
  std::future<void> tableWritten = std::async(
      std::launch::async, [&table, &tablePath] { throwIfFailed(table->commit(), tablePath); });
  std::future<std::vector<std::string>> chartsPlaced;
  if (charts) {
    chartsPlaced = std::async(std::launch::async, [&charts] { return charts->finish(); });
  }
  const Ranking ranking = ranker.ranking(meta, false);
  if (outputs.report && reportRows.stride > 1) {
    // A sampled report holds the best designs whatever the sample.
    for (const int64_t number : ranking.cases) {
      if (reportRows.kept(number)) continue;
      if (const std::optional<StoredCase> c = store.finishedCase(number)) {
        reportRows.keep(rowOf(*c, rowContextOf(meta)));
      }
    }
  }
  if (outputs.report) {
    writeReport(dir, meta.title, reportOf(meta, std::move(reportRows), ranking, store));
  }
  if (sheet) {
    if (const int64_t cut = sheet->finish(meta); cut > 0) {
      tell("results.xlsx: " + std::to_string(cut) + (cut == 1 ? " text" : " texts") +
           " longer than a cell holds (32 767 characters) cut there and marked; results.csv "
           "holds " + (cut == 1 ? "it" : "them") + " whole");
    }
  }
  if (chartsPlaced.valid()) {
    for (const std::string& line : chartsPlaced.get()) tell(line);
  }
  tableWritten.get();
  printBestSummary(ranking);
  return counts;
}

namespace {

// What is refused before anything is made: a contradicting --model, cases
// that would grow without bound (unless allowed), a base file read other
// than written (unless accepted), a directory SQLite could not open. The
// exit status, or nothing to go on.
std::optional<int> refusedBeforeAnyCase(Study& study, const RunCommandOptions& o,
                                        StabilityVerdicts& verdicts,
                                        const std::atomic<bool>& stop) {
  for (const std::string& remark : study.remarks()) tell(remark);
  try {
    const RunRefusal refusal =
        refusalBeforeRun(study, {o.model, o.dir, o.study, o.allowUnstable, o.shard}, verdicts, stop);
    for (const std::string& line : refusal.told) tell(line);
    for (const std::string& p : refusal.problems) tell(p);
    if (refusal.kind != RunRefusal::Kind::kNone) return 2;
  } catch (const StudyStopped& f) {
    return toldFailure(f);
  }
  // A base file that says something else than what is read would make
  // every case of the study other than the user meant.
  if (!study.readingNotes().empty() && !o.acceptNotes) {
    for (const std::string& note : study.readingNotes()) tell(note);
    tell(o.study +
         ": the base case file is not read as it is written (above): mend it, or give "
         "--accept-notes to run it as read");
    return 2;
  }
  if (const auto problem = storePathProblem(o.dir)) {
    tell(*problem);
    return 2;
  }
  return std::nullopt;
}

// The study as the store is to hold it.
StudyMeta metaOf(const Study& study, const RunCommandOptions& o) {
  StudyMeta m;
  m.shard = o.shard;
  m.caseCount = study.caseCount();
  m.title = study.title();
  m.axes = study.axes();
  m.baseNotes = !study.readingNotes().empty();
  m.chargeHours = study.usesChargeHours();
  m.select = study.select();
  m.turnovers = study.turnovers();
  return m;
}

// Makes the store hold this study: a new directory gets its cases; the same
// study resumes; a changed one keeps every finished case it still has (a
// case is its case file and its model, whatever its number; --restart
// keeps none). A directory of another study (sharing no case: a mistyped
// -o) is refused unless --restart: nothing then.
std::optional<StudyMeta> settleStudy(Store& store, const Study& study, const RunCommandOptions& o,
                                     const std::atomic<bool>& stop) {
  // Moved into what the store holds once compared (an axis may hold
  // millions of values).
  StudyMeta now = metaOf(study, o);
  const std::optional<StudyMeta> held = store.meta();
  if (!held) {
    // A new directory: the cases go in as the one expansion makes them.
    StudyMeta m = std::move(now);
    store.initialise(m,
                     [&](CaseSink& sink) { m.fingerprint = expand(study, o.shard, &sink, stop); });
    return m;
  }
  const std::string fingerprint = expand(study, o.shard, nullptr, stop);
  // Another version of the conserving model matters only where it ran cases.
  const bool versionMatters = held->conservingVersion != now.conservingVersion &&
                              store.finishedConservingCount() > 0;
  const bool same = held->fingerprint == fingerprint && held->caseCount == now.caseCount &&
                    held->shard.index == now.shard.index && held->shard.count == now.shard.count &&
                    held->title == now.title && sameAxes(held->axes, now.axes) &&
                    held->baseNotes == now.baseNotes && held->select == now.select &&
                    held->turnovers == now.turnovers && !versionMatters;
  if (same && !o.restart) {
    completeCaseList(store, *held, study, stop);
    return held;
  }
  // A conserving row run to another cap of turnovers, or by another version
  // of the conserving model, is another row.
  const bool sameConserving = held->turnovers == now.turnovers && !versionMatters;
  FinishedByIdentity kept = o.restart ? FinishedByIdentity{}
                                      : finishedByIdentity(store.finished(true), sameConserving);
  if (!o.restart && store.finishedCount() > 0) {
    // Whether the directory holds this study at all, whatever its model's
    // version.
    const FinishedByIdentity any =
        sameConserving ? FinishedByIdentity{} : finishedByIdentity(store.finished(true), true);
    const FinishedByIdentity& ofThisStudy = sameConserving ? kept : any;
    bool shared = false;
    study.fingerprint(
        [&](int64_t k, const std::string& text) {
          if (!o.shard.holds(k) || shared) return;
          const CaseEntry e{k, text, {}, study.modelOf(k), study.labelOf(k)};
          shared = ofThisStudy.find(e, false) != nullptr;
        },
        &stop);
    if (!shared) {
      tell(o.dir + " holds another study (\"" + held->title + "\", " +
           std::to_string(held->caseCount) + " cases), which shares no case with " + o.study +
           " (\"" + now.title + "\", " + std::to_string(now.caseCount) +
           " cases): give another directory, or --restart to replace that study");
      return std::nullopt;
    }
  }
  if (!o.restart && versionMatters) {
    tell(o.dir + ": its conserving cases were run by an earlier version of the conserving model (" +
         std::to_string(held->conservingVersion) + "; this is " +
         std::to_string(now.conservingVersion) + "), whose figures differ: they run again");
  }
  const std::set<int64_t> curves = breakthroughCases(now.axes);
  StudyMeta m = std::move(now);
  const int64_t reused = store.initialise(
      m, [&](CaseSink& sink) { m.fingerprint = expand(study, o.shard, &sink, stop); },
      [&](const CaseEntry& c) { return kept.find(c, curves.count(c.number) > 0); });
  if (!o.restart) {
    tell(std::to_string(m.shardCaseCount()) + " cases: " + std::to_string(reused) + " reused, " +
         std::to_string(m.shardCaseCount() - reused) + " run now");
  }
  return m;
}

// The run's last lines: what ran, how long the cases and the outputs took,
// where the outputs are.
void tellSummary(const RunCommandOptions& o, const RunnerOutcome& outcome, int64_t before,
                 const ExportCounts& counts, double outputSeconds) {
  const int64_t refused = counts.refused;
  const bool charted = o.outputs.charts && kChartsDrawn;
  char summary[256];
  std::snprintf(summary, sizeof summary,
                "%lld cases run now (%lld before), %lld refused in all, %.2f s; the table%s in "
                "%.2f s",
                static_cast<long long>(outcome.finished), static_cast<long long>(before),
                static_cast<long long>(refused), outcome.seconds,
                o.outputs.report ? (charted ? ", the report and the charts" : " and the report")
                                 : (charted ? " and the charts" : ""),
                outputSeconds);
  tell(summary);
  const std::filesystem::path dir(o.dir);
  tell("results in " + (dir / "results.csv").string() +
       (o.outputs.report ? ", the report in " + (dir / "report.html").string() : "") +
       (charted ? ", charts in " + (dir / "charts").string() : ""));
}

}  // namespace

// A run, in the order its steps must come: what is refused before anything
// is made; the directory held; the store made to hold the study; the
// pending cases run; the outputs made from the store (as export makes
// them); the summary.
int runCommand(const RunCommandOptions& o, const std::atomic<bool>& stop) {
  std::optional<Study> study;
  try {
    study = loadStudy(o.study, o.maxCases);
  } catch (const Failure& f) {
    return toldFailure(f);
  }
  StabilityVerdicts verdicts(study->turnovers());
  if (const auto status = refusedBeforeAnyCase(*study, o, verdicts, stop)) return *status;
  try {
    if (toldUnmadeDirectory(o.dir)) return 1;
    // One run or export in a directory at a time: a second waits its turn.
    const StudyLock writing = holdToWrite(o.dir);
    auto store = openForRun(o);
    const std::optional<StudyMeta> meta = settleStudy(*store, *study, o, stop);
    if (!meta) return 2;
    store->beginSession();
    const int64_t done = store->finishedCount();
    const int64_t total = store->caseSpan().count;

    RunnerSettings settings;
    settings.turnovers = meta->turnovers;
    settings.jobs = o.jobs;
    settings.keepFiles = o.keepFiles;
    settings.dir = o.dir;
    settings.curveCases = breakthroughCases(meta->axes);
    settings.verdicts = &verdicts;
    settings.terminal = tssim::port::isTerminal(tssim::port::Stream::kStandardError);
    settings.onFewerThreads = [&](size_t given) {
      tell("-j " + std::to_string(o.jobs) + ": the system gave " + std::to_string(given) +
           " threads; the cases run on those");
    };
    const RunnerOutcome outcome = runPending(*store, total - done, done, total, settings, stop);
    if (outcome.stopped) {
      tell("stopped: " + std::to_string(done + outcome.finished) + " of " + std::to_string(total) +
           " cases are safe in " + store->path() + "; run the same command again to go on");
      return 130;
    }
    // Every case is in: the outputs are made from the store, as export
    // makes them, and timed from the last case to the last file (the case
    // files written again for --keep-files apart). The study as read from
    // its file is not needed for them (its axes may hold millions of values).
    study.reset();
    auto outputsStart = std::chrono::steady_clock::now();
    if (o.keepFiles) {
      const int64_t again = writeMissingCaseFiles(o.dir, *store, o.jobs, stop, meta->turnovers);
      if (stop.load()) {
        tell(
            "stopped: the finished cases are safe; run the same command again to write the rest "
            "of their files");
        return 130;
      }
      if (again > 0) {
        tell(std::to_string(again) + " finished cases run again to write their files in " +
             (std::filesystem::path(o.dir) / "cases").string());
      }
      outputsStart = std::chrono::steady_clock::now();
    }
    const ExportCounts counts = exportResults(o.dir, *meta, *store, o.outputs);
    tellSummary(
        o, outcome, done, counts,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - outputsStart).count());
    return 0;
  } catch (...) {
    return toldCurrentException();
  }
}

int exportCommand(const std::string& dir, const Outputs& outputs) {
  try {
    if (!tssim::port::exists((std::filesystem::path(dir) / "sweep.db").string())) {
      tell(dir + " holds no study");
      return 2;
    }
    // Export only reads: the database is not touched (a full disk, a
    // directory one may only read, are no hindrance).
    // The outputs are written by one process at a time, never beside a run.
    const StudyLock writing = holdToWrite(dir);
    auto store = Store::open(dir, Store::Mode::kReadOnly);
    const std::optional<StudyMeta> meta = store->meta();
    if (!meta) {
      tell(dir + " holds no study");
      return 2;
    }
    if (meta->conservingVersion != tssim::kConservingModelVersion &&
        store->finishedConservingCount() > 0) {
      tell(dir + ": its conserving rows were run by an earlier version of the conserving model (" +
           std::to_string(meta->conservingVersion) + "; this is " +
           std::to_string(tssim::kConservingModelVersion) +
           "), and are exported as they were run; `tssim-sweep run` runs them again");
    }
    const ExportCounts counts = exportResults(dir, *meta, *store, outputs);
    // What there is is written; a table that lacks cases must not pass for
    // the whole study.
    const int64_t expected = meta->shardCaseCount();
    if (counts.finished < expected) {
      tell(std::to_string(counts.finished) + " of " + std::to_string(expected) +
           " cases finished; run the study again to finish it");
      return 3;
    }
    return 0;
  } catch (...) {
    return toldCurrentException();
  }
}

}  // namespace sweep

// The study library's public face (include/tssim/study.h) over its
// internals.
#include "port/directory.h"
#include "tssim/study.h"

#include <filesystem>

#include "study/rows/results_csv.h"
#include "study/rows/results_rows.h"
#include "study/run/run_study.h"
#include "study/run/runner.h"
#include "study/store/store.h"
#include "study/store/study_lock.h"
#include "study/study/columns.h"
#include "study/study/study.h"
#include "support/parallel.h"

namespace tssim::study {
namespace {

// The rows of `cases` (a vector of them, or a store read a batch at a
// time) as results.csv holds them.
template <typename Cases>
std::string resultsCsvOf(Cases& cases, const sweep::RowContext& baseNotes) {
  std::string table;
  sweep::appendCsvRow(table, sweep::resultsColumns());
  sweep::forEachResultsRow(cases, baseNotes, [&](const sweep::ResultsRow& row) {
    sweep::appendResultsRow(table, row.fields);
  });
  return table;
}

}  // namespace

int hardwareThreads() {
  return support::hardwareThreads();
}

std::string_view columnTypeKey(ColumnType type) {
  switch (type) {
    case ColumnType::kInteger:
      return "integer";
    case ColumnType::kReal:
      return "real";
    case ColumnType::kText:
      break;
  }
  return "text";
}

const std::vector<Column>& resultsColumns() {
  static const std::vector<Column> columns = [] {
    std::vector<Column> out;
    for (const sweep::ResultsColumn& c : sweep::resultsTable()) {
      out.push_back({c.name, c.unit, c.type, c.meaning});
    }
    return out;
  }();
  return columns;
}

std::string runTable(const std::string& name, const std::string& csv, const TableRun& run,
                     const std::atomic<bool>& stop) {
  if (run.turnovers < 1) throw StudyRefused("turnovers is 1 or more");
  try {
    sweep::Study study = sweep::csvStudyFromText(name, csv, sweep::kDefaultMaxCases);
    sweep::StudyRunOptions options;
    options.model = run.model;
    options.file = name;
    options.allowUnstable = run.allowUnstable;
    study.setTurnovers(run.turnovers);
    sweep::StabilityVerdicts verdicts(run.turnovers);
    sweep::StudyRun done;
    try {
      done = sweep::runStudy(study, options, run.jobs, verdicts, stop);
    } catch (const sweep::StudyStopped&) {
      return resultsCsvOf(done.cases, false);
    }
    if (done.refusal.kind == sweep::RunRefusal::Kind::kModel) {
      throw StudyRefused(done.refusal.told.front());
    }
    if (done.refusal.kind == sweep::RunRefusal::Kind::kUnstable) {
      std::string all;
      for (const std::string& p : done.refusal.problems) all += (all.empty() ? "" : "\n") + p;
      throw StudyRefused(all, true);
    }
    return resultsCsvOf(done.cases, {!study.readingNotes().empty(), study.usesChargeHours()});
  } catch (const sweep::StudyError& e) {
    throw StudyRefused(e.what());
  }
}

std::optional<CaseRun> runCase(const std::string& caseText, Model model, int32_t turnovers,
                               int curvePoints, bool notes, const std::atomic<bool>& stop) {
  const CaseReading reading = readCase(caseText);
  const sweep::CaseEntry entry{1, caseFileText(reading.values), {}, model, ""};
  sweep::StabilityVerdicts verdicts(turnovers);
  std::optional<sweep::CaseRun> run = sweep::runCase(entry, curvePoints, stop, verdicts);
  if (!run) return std::nullopt;
  const sweep::StoredCase stored{entry, std::move(run->row)};
  CaseRun out;
  out.fields = sweep::rowOf(stored, notes || !reading.notes.empty()).fields;
  out.result = std::move(run->result);
  out.curve = stored.row.curve;
  return out;
}

StudyResults openStudy(const std::string& dir, const std::function<void()>& whileWaiting) {
  try {
    if (!tssim::port::exists((std::filesystem::path(dir) / "sweep.db").string())) {
      throw StudyRefused(dir + " holds no study");
    }
    const sweep::StudyLock reading =
        sweep::holdStudy(dir, tssim::port::DirectoryLock::Kind::kShared, whileWaiting);
    auto store = sweep::Store::open(dir, sweep::Store::Mode::kReadOnly);
    const std::optional<sweep::StudyMeta> meta = store->meta();
    if (!meta) throw StudyRefused(dir + " holds no study");
    return {resultsCsvOf(*store, sweep::rowContextOf(*meta)), meta->shardCaseCount(), meta->title};
  } catch (const sweep::StoreError& e) {
    throw StudyRefused(e.what());
  }
}

}  // namespace tssim::study

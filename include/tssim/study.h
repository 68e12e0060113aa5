#pragma once
// A design study: a table of cases (or a study file's varied values),
// expanded into cases, run, and read back as the rows of results.csv. The
// study library (src/study) is behind this header; tssim-sweep (which runs a
// study into its store, sweep.db, and writes its table, spreadsheet, report
// and charts) and the Python module are its front ends.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tssim/run.h"
#include "tssim/run_checks.h"

namespace tssim::study {

// The runs this machine makes at once: a study's jobs unless told.
int hardwareThreads();

// results.csv's columns, each once: the table the CSV, the spreadsheet,
// the report, Python and doc/sweep.md take them from.
enum class ColumnType : uint8_t { kInteger, kReal, kText };
std::string_view columnTypeKey(ColumnType type);  // "integer", "real", "text"
struct Column {
  std::string_view name;
  std::string_view unit;  // "" when none
  ColumnType type;
  std::string_view meaning;
};
// In results.csv's order; columns only ever join at the end.
const std::vector<Column>& resultsColumns();

// What stands against a study: a table that cannot be read, a model that
// contradicts the table's own, cases that would grow without bound, a
// directory that holds no study or whose database cannot be read.
class StudyRefused : public std::runtime_error {
 public:
  // `unstable`: the cases would grow without bound (allowUnstable runs them).
  explicit StudyRefused(const std::string& what, bool unstable = false)
      : std::runtime_error(what), unstable_(unstable) {}
  bool unstable() const { return unstable_; }

 private:
  bool unstable_;
};

struct TableRun {
  std::optional<Model> model;  // of the cases the table gives none (default: conserving)
  int jobs = 1;
  int32_t turnovers = 3;       // the conserving model's most
  bool allowUnstable = false;  // run the cases that would grow without bound
};
// Runs the study of a table given as CSV text (`name` in its messages): the
// text of its results.csv. Throws StudyRefused; returns what finished when
// `stop` was set.
std::string runTable(const std::string& name, const std::string& csv, const TableRun& run,
                     const std::atomic<bool>& stop);

// One case run as a study runs it (the same verdicts, the same checks): its
// whole result, its row of results.csv and its outlet curve (at most
// `curvePoints` points: steps 1, stride, 2 stride, ...). `notes`: the case
// came from a file that said something else than what was read (the row
// carries `reading`). Nothing when `stop` was set first.
struct CaseRun {
  std::unique_ptr<RunResult> result;
  std::vector<std::string> fields;  // in resultsColumns()' order
  std::vector<RunWatch::CurvePoint> curve;
};
std::optional<CaseRun> runCase(const std::string& caseText, Model model, int32_t turnovers,
                               int curvePoints, bool notes, const std::atomic<bool>& stop);

struct StudyResults {
  std::string resultsCsv;  // results.csv's text, from the store as export writes it
  int64_t caseCount = 0;   // the cases of the study (of its shard)
  std::string title;
};
// The study in `dir`, read without writing anything there; `whileWaiting`
// is called once when a tssim-sweep writing it must end first. Throws
// StudyRefused.
StudyResults openStudy(const std::string& dir, const std::function<void()>& whileWaiting);

}  // namespace tssim::study

#pragma once
// What each sub-command of tssim-sweep does, apart from parsing its options.
// Each returns the exit status: 0 done, 1 a failure of the file system or
// the database (told on standard error), 2 a bad study or directory, 3 a
// merge or an export with cases missing (after writing what there is), 130
// stopped by a signal.

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sweep/outputs/report_pictures.h"
#include "study/rows/results_rows.h"
#include "study/store/store.h"

namespace sweep {

// What a study writes besides results.csv.
struct Outputs {
  bool charts = true;  // DIR/charts/
  bool report = true;  // DIR/report.html
  bool xlsx = true;    // DIR/results.xlsx
};

struct RunCommandOptions {
  std::string study;
  std::string dir;
  int jobs = 1;
  bool restart = false;
  bool keepFiles = false;
  Outputs outputs;
  int64_t maxCases = 1000000;
  Shard shard;
  bool acceptNotes = false;           // run a base file whose reading has notes, as read
  bool allowUnstable = false;         // run cases the pre-flight finds unstable or too cramped
  std::optional<tssim::Model> model;  // --model: of the cases the study gives none
};

int runCommand(const RunCommandOptions& options, const std::atomic<bool>& stop);

struct BestCommandOptions {
  std::string dir;
  std::optional<int64_t> count;    // -n: the study's [select], or 10
  std::optional<std::string> by;   // --by: the study's [select], or Etas
  std::vector<std::string> where;  // --where: in place of the study's [select]
  bool ascending = false;          // --ascending: the least first
  bool csv = false;
};
// Prints the best designs of DIR on standard output; 2 for a bad condition
// or a directory without a study.
int bestCommand(const BestCommandOptions& options);

// The finished rows of a study by what identifies a case (its case file
// and its model, not its number), for a changed study to keep.
class FinishedByIdentity {
 public:
  // The row of a case with the same identity, or nullptr; `needsCurve`: the
  // case draws a breakthrough curve, so a row without one is not kept.
  const CaseRow* find(const CaseEntry& c, bool needsCurve) const;
  static std::string identity(const CaseEntry& c);

 private:
  friend FinishedByIdentity finishedByIdentity(std::vector<StoredCase> cases, bool sameTurnovers);
  std::unordered_map<std::string, CaseRow> rows_;
};
// `sameTurnovers`: the conserving rows were run to the same cap of
// turnovers (else they are not kept).
FinishedByIdentity finishedByIdentity(std::vector<StoredCase> cases, bool sameTurnovers = true);
int exportCommand(const std::string& dir, const Outputs& outputs);

// Two studies side by side: the cases matched by their model and the values
// either study varies, every figure's change written to `out` (CSV), the
// largest changes of Etas and the cases only one of them has on standard
// output.
int compareCommand(const std::string& a, const std::string& b, const std::string& out);

// Writes results.csv, results.xlsx, report.html and the charts of `dir`
// from what its store holds, and prints the study's best designs (the
// report's ranking): what export does, and a run once its cases are in.
// The finished cases are read from the store once, one batch at a time.
struct ExportCounts {
  int64_t finished = 0, refused = 0;
};
ExportCounts exportResults(const std::string& dir, const StudyMeta& meta, Store& store,
                           const Outputs& outputs);

}  // namespace sweep

namespace sweep {

// Combines shard directories (those named, and every directory in
// `shardsFrom` when it is given) into `dir`: each case once, the cases no
// shard holds listed (exit 3 when any is missing, after writing what there
// is). `dir` must be new, empty of a study, or a merge of the same study.
int mergeCommand(const std::string& dir, const std::vector<std::string>& shards,
                 const std::string& shardsFrom, const Outputs& outputs);

struct SlurmOptions {
  std::string study;
  std::string dir;
  int64_t tasks = 1;
  std::string partition;
  std::string time;
  int cpus = 1;
  bool submit = false;
  bool charts = true;
  int64_t maxCases = 1000000;
  bool allowUnstable = false;         // handed to every task
  std::optional<tssim::Model> model;  // --model, handed to every task
};

// Writes DIR/slurm/array.sh and DIR/slurm/merge.sh, and submits them with
// sbatch when asked.
int slurmCommand(const SlurmOptions& options);

}  // namespace sweep

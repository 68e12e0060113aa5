#pragma once
// tssim-sweep's sub-commands for a study whose base is an operation: the
// same words and exit statuses as a batch study's (sweep_commands.h).

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sweep/commands/sweep_commands.h"
#include "sweep/operations/operation_outputs.h"
#include "study/operations/operation_store.h"

namespace sweep::operations {

struct OperationRunOptions {
  std::string study, dir;
  int jobs = 1;
  bool restart = false;
  Outputs outputs;
  int64_t maxCases = 1000000;
  Shard shard;
  bool allowRefused = false;  // run cases the pre-flight finds refused (their rows say why)
  Writers writers;            // results.xlsx's and report.html's, where linked
};
// The meta a study's store keeps: what it is, its axes, its columns.
Meta operationMetaOf(const OperationStudy& study, const std::string& studyPath,
                     const Shard& shard);
int runOperationStudy(const OperationRunOptions& o, const std::atomic<bool>& stop);
// Says so where `old`, the meta `dir`'s store holds, is a study of tssim
// cases: an operation's study is never written over one.
bool toldNotAnOperation(const std::string& dir, const Meta& old);

// results.csv, results.xlsx, report.html (and sizing.csv's section) again.
int exportOperationStudy(const std::string& dir, const Outputs& outputs,
                         const Writers& writers = {});

struct OperationBestOptions {
  std::string dir;
  std::optional<int64_t> count;
  std::optional<std::string> by;
  bool ascending = false;
  std::vector<std::string> where;
  bool csv = false;
};
int bestOperationDesigns(const OperationBestOptions& o);

struct SizeOptions {
  std::string study, dir;
  std::string vary = "tank_volume";
  std::string goal = "unmet_hours == 0";
  std::optional<double> from, to;
  double tolerance = 0.01;  // relative to the value found
  int jobs = 1;
  int64_t maxCases = 1000000;
  Outputs outputs;
  Writers writers;
};
int sizeCommand(const SizeOptions& o, const std::atomic<bool>& stop);

int mergeOperationShards(const std::string& dir, const std::vector<std::string>& shards,
                         const Outputs& outputs, const Writers& writers = {});
int compareOperationStudies(const std::string& a, const std::string& b, const std::string& out);

// The pre-flight of a study file for the Slurm array: 0 when every case
// reads and none would be refused.
int preflightOperationStudy(const std::string& study, int64_t maxCases);

}  // namespace sweep::operations

#pragma once
// Runs an operation study's pending cases on many threads, committing the
// finished ones to the store in groups, until all are done or a stop is
// asked for.

#include <atomic>
#include <cstdint>
#include <vector>

#include "sweep/operations/operation_store.h"

namespace sweep::operations {

struct RunCounts {
  int64_t finished = 0, refused = 0, threads = 0;
  double seconds = 0;
  bool stopped = false;
};

RunCounts runPendingCases(OperationStore& store, const OperationStudy& study,
                          std::vector<OperationCase> pending, int jobs, int64_t alreadyDone,
                          int64_t total, bool terminal, const std::atomic<bool>& stop);

}  // namespace sweep::operations

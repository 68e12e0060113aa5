#pragma once
// Runs an operation study's pending cases on many threads, committing the
// finished ones to the store in groups, until all are done or a stop is
// asked for.

#include <atomic>
#include <cstdint>
#include <vector>

#include "study/store/store.h"
#include "study/operations/operation_store.h"

namespace sweep::operations {

// Cases expanded, or read from the store, at a time.
inline constexpr int64_t kGroupCases = 4096;

// The cases of `shard` a group at a time, each group expanded on `jobs`
// threads (each case's levels, text and identity), `each` called on the
// expanding thread for every case once expanded (with its place in the
// group, below kGroupCases), then `group` on the
// caller's for the group, the groups in order. At most one group is held:
// a study of millions of cases is expanded in a few megabytes.
void forEachCaseGroup(const OperationStudy& study, const Shard& shard, int jobs,
                      const std::function<void(OperationCase&, size_t at)>& each,
                      const std::function<void(std::vector<OperationCase>&)>& group);

struct RunCounts {
  int64_t finished = 0, refused = 0, threads = 0;
  double seconds = 0;
  bool stopped = false;
};

// The store's cases without a run, read from it a group at a time and
// expanded as they are run.
RunCounts runPendingCases(OperationStore& store, const OperationStudy& study, int jobs,
                          int64_t alreadyDone, int64_t total, bool terminal,
                          const std::atomic<bool>& stop);

}  // namespace sweep::operations

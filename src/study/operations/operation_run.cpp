/*
 * Expands the cases of an operation study in groups, and runs those a store still holds as
 * pending. Worker threads take cases from a shared queue, run them and leave their rows in a
 * buffer; the calling thread alone commits that buffer to the store and reports progress. An
 * exception in a worker is kept and rethrown on the calling thread after the joins, as one leaving
 * a thread's function would end the program.
 */
#include "study/operations/operation_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <thread>

#include "study/run/progress.h"

namespace sweep::operations {

// `each` is called from several threads at once, in no fixed order, with an index that starts
// again at 0 in each group. `group` runs on the calling thread after the join, with the cases in
// rising number.
void forEachCaseGroup(const OperationStudy& study, const Shard& shard, int jobs,
                      const std::function<void(OperationCase&, size_t at)>& each,
                      const std::function<void(std::vector<OperationCase>&)>& group) {
  std::vector<OperationCase> cases;
  for (int64_t k = 1; k <= study.caseCount();) {
    cases.clear();
    for (; k <= study.caseCount() && static_cast<int64_t>(cases.size()) < kGroupCases; ++k) {
      if (shard.holds(k)) cases.push_back({k, "", {}, ""});
    }
    std::atomic<size_t> next{0};
    std::exception_ptr error;
    std::mutex mutex;
    std::vector<std::thread> pool;
    const int threads = std::max(1, std::min<int>(jobs, static_cast<int>(cases.size())));
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (size_t i; (i = next.fetch_add(1)) < cases.size();) {
          try {
            OperationCase& c = cases[i];
            c.levels = study.levelsOf(c.number);
            c.text = study.operationText(c.levels, {});
            c.identity = study.identityOf(c.text);
            if (each) each(c, i);
          } catch (...) {
            // The first error is kept and the other cases are still worked through; the group is
            // then never handed on.
            const std::lock_guard<std::mutex> lock(mutex);
            if (!error) error = std::current_exception();
          }
        }
      });
    }
    for (std::thread& t : pool) t.join();
    if (error) std::rethrow_exception(error);
    if (!cases.empty()) group(cases);
  }
}

RunCounts runPendingCases(OperationStore& store, const OperationStudy& study, int jobs,
                          int64_t alreadyDone, int64_t total, bool terminal,
                          const std::atomic<bool>& stop) {
  RunCounts counts;
  CaseReader reader(study);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<FinishedRun> finished;
  std::exception_ptr error;
  std::atomic<bool> halt{false};
  size_t running = 0;
  // The store is read a group of pending cases at a time (the store under
  // its own lock, as it is committed to), each case expanded by the thread
  // that runs it.
  std::mutex queueMutex, storeMutex;
  const int64_t pendingCount = store.pendingCount();
  std::vector<OperationCase> queue;
  size_t queued = 0;
  int64_t lastRead = 0;
  bool drained = false;
  // Whether every pending case was taken, and none of them left unfinished
  // by a stop (a case whose identity another case ran meanwhile is not
  // pending any more: counting the runs would miss it).
  std::atomic<bool> exhausted{false}, abandoned{false};
  const auto take = [&](OperationCase& c) {
    const std::lock_guard<std::mutex> lock(queueMutex);
    // Refilled under queueMutex, so one thread reads while the others wait. storeMutex is taken
    // second here and alone by the committing thread, so the two cannot deadlock. Reading on from
    // lastRead keeps cases taken but not yet committed from being handed out twice.
    if (queued == queue.size() && !drained) {
      const std::lock_guard<std::mutex> reading(storeMutex);
      queue = store.pendingAfter(lastRead, kGroupCases);
      queued = 0;
      drained = queue.empty();
      if (!queue.empty()) lastRead = queue.back().number;
    }
    if (queued == queue.size()) {
      exhausted = true;
      return false;
    }
    c = std::move(queue[queued++]);
    return true;
  };
  const auto worker = [&] {
    for (OperationCase c; !halt.load() && !stop.load();) {
      try {
        if (!take(c)) break;
        c.text = study.operationText(c.levels, {});
        OperationRow row = runOperationCase(c.text, reader, stop);
        const std::lock_guard<std::mutex> lock(mutex);
        finished.push_back({c.identity, std::move(c.text), std::move(row)});
      } catch (const RunStopped&) {
        abandoned = true;
        break;
      } catch (...) {
        // Halting lets the other workers finish the case in hand, and their rows are still
        // committed before the error is rethrown.
        const std::lock_guard<std::mutex> lock(mutex);
        if (!error) error = std::current_exception();
        halt = true;
        break;
      }
    }
    const std::lock_guard<std::mutex> lock(mutex);
    --running;
    changed.notify_one();
  };
  // With 8 jobs and 3 pending cases 3 threads start; with none pending one still does, to find the
  // queue empty and set `exhausted`.
  const auto threads = static_cast<size_t>(
      std::max<int64_t>(1, std::min<int64_t>(std::max(jobs, 1), pendingCount)));
  std::vector<std::thread> pool;
  // Set before the first thread starts, since a worker may end and count itself off at once.
  running = threads;
  for (size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
  counts.threads = static_cast<int64_t>(threads);
  Progress progress(total, alreadyDone, terminal);
  std::exception_ptr storeError;
  // Groups of finished runs committed at most this far apart.
  constexpr auto kGroup = std::chrono::milliseconds(200);
  for (bool last = false; !last;) {
    std::vector<FinishedRun> batch;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait_for(lock, kGroup, [&] { return running == 0; });
      // Read under the same lock as the swap: at 0 no worker can add a row, so this batch is the
      // last.
      last = running == 0;
      batch.swap(finished);
    }
    try {
      const std::lock_guard<std::mutex> lock(storeMutex);
      store.commit(batch);
    } catch (...) {
      storeError = std::current_exception();
      halt = true;
      break;
    }
    counts.finished += static_cast<int64_t>(batch.size());
    // Failed runs (status 1) count here too.
    for (const FinishedRun& r : batch) counts.refused += r.row.status != 0 ? 1 : 0;
    progress.update(alreadyDone + counts.finished, counts.refused);
  }
  for (std::thread& t : pool) t.join();
  progress.finish();
  counts.seconds = progress.seconds();
  if (storeError) std::rethrow_exception(storeError);
  if (error) std::rethrow_exception(error);
  // A stop between cases leaves `exhausted` unset; one inside a run sets `abandoned`.
  counts.stopped = !exhausted.load() || abandoned.load();
  return counts;
}

}  // namespace sweep::operations

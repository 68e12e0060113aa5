/*
 * Worker threads claim cases from a shared index, run them and queue the results under a mutex,
 * while the calling thread alone empties that queue into the store and updates the progress. A
 * stop request or a failure ends the claiming, yet results already queued are still committed
 * unless the store itself failed.
 */
#include "sweep/operations/operation_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "study/run/progress.h"

namespace sweep::operations {

RunCounts runPendingCases(OperationStore& store, const OperationStudy& study,
                          std::vector<OperationCase> pending, int jobs, int64_t alreadyDone,
                          int64_t total, bool terminal, const std::atomic<bool>& stop) {
  RunCounts counts;
  CaseReader reader(study);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<FinishedRun> finished;
  std::exception_ptr error;
  std::atomic<size_t> next{0};
  std::atomic<bool> halt{false};
  size_t running = 0;
  const auto worker = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= pending.size() || halt.load() || stop.load()) break;
      try {
        OperationRow row = runOperationCase(pending[i].text, reader, stop);
        const std::lock_guard<std::mutex> lock(mutex);
        // Each index is claimed by one worker, so moving its text out races with nobody.
        finished.push_back({pending[i].identity, std::move(pending[i].text), std::move(row)});
      } catch (const RunStopped&) {
        break;
      } catch (...) {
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
  // With 8 jobs and 3 cases this gives 3 threads; with no cases, one that exits at once.
  const size_t threads = std::max<size_t>(1, std::min(static_cast<size_t>(std::max(jobs, 1)), pending.size()));
  std::vector<std::thread> pool;
  // Set before any thread starts, since a worker may finish and decrement it immediately.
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
      // Read under the same lock as the swap: workers queue before they decrement, so at zero this
      // batch holds the last results.
      last = running == 0;
      batch.swap(finished);
    }
    try {
      store.commit(batch);
    } catch (...) {
      storeError = std::current_exception();
      halt = true;
      break;
    }
    counts.finished += static_cast<int64_t>(batch.size());
    for (const FinishedRun& r : batch) counts.refused += r.row.status != 0 ? 1 : 0;
    progress.update(alreadyDone + counts.finished, counts.refused);
  }
  // After the join no worker can still write `error`, so it is read below without the lock.
  for (std::thread& t : pool) t.join();
  progress.finish();
  counts.seconds = progress.seconds();
  if (storeError) std::rethrow_exception(storeError);
  if (error) std::rethrow_exception(error);
  counts.stopped = counts.finished < static_cast<int64_t>(pending.size());
  return counts;
}

}  // namespace sweep::operations

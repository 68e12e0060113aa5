#pragma once
// Independent jobs side by side.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace tssim::support {

// The threads this machine runs at once (at least 1).
inline int hardwareThreads() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Calls job(i) once for each i in [0, count), on at most `threads` threads,
// this one among them. Fewer threads than asked for (a process limit) only
// take longer: every job still runs here. A job keeps its own errors: one
// that escapes a thread ends the process.
template <class Job>
void forEachInParallel(size_t count, int threads, const Job& job) {
  std::atomic<size_t> next{0};
  const auto worker = [&] {
    for (size_t i = next++; i < count; i = next++) job(i);
  };
  const size_t wanted =
      std::min(static_cast<size_t>(std::max(1, threads)), std::max<size_t>(1, count));
  std::vector<std::thread> pool;
  try {
    for (size_t t = 1; t < wanted; ++t) pool.emplace_back(worker);
  } catch (const std::system_error&) {
  }
  worker();
  for (std::thread& t : pool) t.join();
}

// job(i) for each i in [0, count), as forEachInParallel, each result in
// its place. An error of a job is thrown once all have ended (the lowest
// index's, when several fail).
template <class Job>
auto mapInParallel(size_t count, int threads, const Job& job) {
  std::vector<decltype(job(size_t{}))> results(count);
  std::vector<std::exception_ptr> errors(count);
  forEachInParallel(count, threads, [&](size_t i) {
    try {
      results[i] = job(i);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
  return results;
}

}  // namespace tssim::support

#include "check/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace check {

void runInParallel(std::vector<std::function<void()>>& work, int jobs) {
  std::atomic<size_t> next{0};
  const auto worker = [&] {
    for (size_t i = next++; i < work.size(); i = next++) work[i]();
  };
  const size_t threads = std::clamp<size_t>(static_cast<size_t>(jobs), 1, work.size());
  std::vector<std::thread> pool;
  // Fewer threads than asked for (a process limit) only take longer: this
  // thread works too, so every job runs.
  try {
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::system_error&) {
  }
  worker();
  for (std::thread& t : pool) t.join();
}

}  // namespace check

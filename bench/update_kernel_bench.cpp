// The update below the zone alone, for each kernel this processor runs: the
// figure to set against the instruction-level bound (README, Speed). Nodes
// 2..N of a smooth profile, called as the time loop calls it: the buffers
// swapped after every call, the terms not stored.
//
//   update_kernel_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

#include "model/time_loop.h"
#include "model/update_kernel.h"

namespace {

void timeKernel(benchmark::State& state, tssim::model::UpdateKernel kernel) {
  const int N = static_cast<int>(state.range(0));
  // The loop's own block, at its distances between the arrays.
  auto b = std::make_unique<tssim::model::UpdateBuffers>();
  for (int i = 0; i <= N + 2; ++i) {
    b->theta0[static_cast<size_t>(i)] = 0.5 + 0.0004 * i;
    b->theta1[static_cast<size_t>(i)] = b->theta0[static_cast<size_t>(i)];
  }
  const tssim::model::UpdateConstants k =
      tssim::model::makeUpdateConstants(0.01f, 4.0f, 4.0f / static_cast<float>(N), 1e-4f);
  double* current = b->theta0.data();
  double* other = b->theta1.data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        kernel(current, other, nullptr, nullptr, b->halfPrevious.data(), 2, N, k));
    std::swap(current, other);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_node"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (N - 1),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  struct Variant {
    const char* name;
    tssim::model::UpdateKernel kernel;
    bool runs;
  };
  const Variant variants[] = {
      {"scalar", tssim::model::updateNodesScalar, true},
      {"sse2", tssim::model::updateNodesSse2, true},
      {"avx2", tssim::model::updateNodesAvx2, tssim::model::processorHasAvx2()},
      {"avx512", tssim::model::updateNodesAvx512, tssim::model::processorHasAvx512()},
  };
  for (const Variant& v : variants) {
    if (!v.runs) continue;
    benchmark::RegisterBenchmark(v.name, [k = v.kernel](benchmark::State& s) { timeKernel(s, k); })
        ->Arg(100)
        ->Arg(1000);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// A year of one-minute schedule rows through a 100-node tank: a daily cycle
// of a night's charge, a day's discharge and standing hours, with loss.
//   bench/operate_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tssim/operate.h"

namespace {

tssim::Operation aYear(int nodes) {
  tssim::Operation op;
  op.tank.volume = 200;
  op.tank.depth = 4;
  op.tank.nodes = nodes;
  op.tank.diffusivity = 0.0005;
  op.tank.initialTemp = 12;
  op.tank.sideLoss = 0.4;
  op.tank.topLoss = 0.4;
  op.tank.ambientTemp = 25;
  op.ports = {{"top", 4, tssim::PortShape::kPipe, 0.2, 0},
              {"bottom", 0, tssim::PortShape::kWeir, 0.1, 2}};
  const int minutes = 365 * 24 * 60;
  op.schedule.reserve(static_cast<size_t>(minutes) + 1);
  for (int k = 0; k < minutes; ++k) {
    const int hour = k / 60 % 24;
    // Charge (cold in at the bottom) from 22 to 6, discharge from 9 to 18.
    const double q = hour >= 22 || hour < 6 ? -25.0 : hour >= 9 && hour < 18 ? 22.0 : 0.0;
    const double inlet = q < 0 ? 5.0 + 0.001 * (k % 60) : 13.0;
    op.schedule.push_back({k / 60.0, {q, -q}, {q > 0 ? inlet : 0, q < 0 ? inlet : 0}});
  }
  op.schedule.push_back({minutes / 60.0, {0, 0}, {0, 0}});
  op.stepSeconds = 60;
  op.outputSeconds = 3600;
  return op;
}

void BM_OperateAYear(benchmark::State& state) {
  const tssim::Operation op = aYear(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int64_t samples = 0;
    const tssim::OperationResult r =
        tssim::operate(op, [&](const tssim::OperationSample&) { ++samples; });
    benchmark::DoNotOptimize(samples);
    state.counters["steps"] = static_cast<double>(r.ledger.steps);
  }
}
BENCHMARK(BM_OperateAYear)
    ->Arg(100)
    ->Arg(400)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// How soon a stop asked for from another thread ends the year's run: the
// model looks at the flag every step (a caller's Ctrl-C), so within a
// step's time.
void BM_StopLatency(benchmark::State& state) {
  const tssim::Operation op = aYear(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::atomic<bool> asked{false};
    std::atomic<int64_t> askedAt{0};
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      askedAt = std::chrono::steady_clock::now().time_since_epoch().count();
      asked = true;
    });
    const tssim::OperationResult r = tssim::operate(
        op, [](const tssim::OperationSample&) {}, asked);
    const int64_t returned = std::chrono::steady_clock::now().time_since_epoch().count();
    stopper.join();
    state.counters["latency_ms"] = static_cast<double>(returned - askedAt.load()) * 1e3 *
                                   std::chrono::steady_clock::period::num /
                                   std::chrono::steady_clock::period::den;
    state.counters["stopped"] = r.stopped ? 1 : 0;
  }
}
BENCHMARK(BM_StopLatency)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

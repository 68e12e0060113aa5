// A year of a campus's hourly load through a chilled store of 100 cells in
// its plant, a step of a minute, each strategy: the whole of runPlant (the
// strategy's decisions, the column, the days, months and demand intervals).
//   bench/plant_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "tssim/plant.h"

namespace {

tssim::Plant aYear(int nodes, tssim::PlantStrategy strategy) {
  tssim::Plant p;
  tssim::Operation& op = p.operation;
  op.tank.volume = 2000;
  op.tank.depth = 12;
  op.tank.nodes = nodes;
  op.tank.diffusivity = 0.0005;
  op.tank.sideLoss = 0.4;
  op.tank.topLoss = 0.4;
  op.tank.ambientTemp = 20;
  op.ports = {{"top", 12, tssim::PortShape::kPipe, 0.6, 0},
              {"bottom", 0, tssim::PortShape::kWeir, 0.3, 6}};
  op.stepSeconds = 60;
  op.outputSeconds = 600;
  p.startClockH = *tssim::clockHoursOf("2026-01-01T00:00");
  p.strategy = strategy;
  p.supplyLimitTemp = 8;
  p.designReturnTemp = 13;
  p.maxFlowRate = 300;
  p.source.capacityKW = 1200;
  p.source.supplyTemp = 5.5;
  p.source.cop = 5;
  p.source.chargingWindows = {*tssim::parseClockWindow("22:00-07:00", nullptr)};
  p.source.limitKW = 400;
  p.source.peakWindows = {*tssim::parseClockWindow("Mon-Fri 12:00-18:00", nullptr)};
  p.tariff = tssim::PlantTariff{{{{*tssim::parseClockWindow("Mon-Fri 08:00-20:00", nullptr)}, 0.21},
                                 {{}, 0.09}},
                                14};
  const int hours = 365 * 24;
  for (int h = 0; h < hours; ++h) {
    const int hour = h % 24, day = (h / 24 + 3) % 7;  // 2026-01-01 a Thursday
    const double season = 0.55 + 0.45 * std::pow(std::sin(std::numbers::pi * (h / 24.0 - 80) / 365), 2);
    const bool office = day < 5 && hour >= 8 && hour < 19;
    const double load =
        150 + (office ? 1400 * season * std::pow(std::sin(std::numbers::pi * (hour - 8) / 11.0), 2) : 0);
    p.load.push_back({static_cast<double>(h), load, 12 + load / 1550,
                      10 + 12 * season + 5 * std::sin(std::numbers::pi * (hour - 9) / 12.0)});
  }
  p.load.push_back({static_cast<double>(hours), 0, 13, {}});
  return p;
}

void BM_PlantAYear(benchmark::State& state) {
  tssim::Plant p =
      aYear(static_cast<int>(state.range(0)), static_cast<tssim::PlantStrategy>(state.range(1)));
  p.operation.inletMixing = state.range(2) != 0;
  for (auto _ : state) {
    int64_t samples = 0;
    const tssim::PlantResult r = tssim::runPlant(p, [&](const tssim::PlantSample&) { ++samples; });
    benchmark::DoNotOptimize(samples);
    state.counters["steps"] = static_cast<double>(r.operation.ledger.steps);
    state.counters["unmet_kWh"] = r.summary.unmetKWh;
  }
}
// Nodes; the strategy: 0 full storage, 1 load levelling, 2 demand limit, 3
// chiller priority; the inlet's mixing zone on (1) or off (0).
BENCHMARK(BM_PlantAYear)
    ->ArgsProduct({{100}, {0, 1, 2, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// How long reading a study file takes as its lists grow: a list of 10^5
// values on one line, and the same one value per line. Reading must be
// linear in the file's size.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "study/study/study.h"

namespace {

std::string studyWith(int values, const char* separator) {
  std::string text =
      "[base]\ninlet_shape = 0\nnodes = 100\nsteps = 10000\ninitial_temp = 15.0\n"
      "inlet_temp = 5.0\nsupply_limit_temp = 10.0\nflow_rate = 36.0\ntank_volume = 200.0\n"
      "water_depth = 4.0\ninlet_size = 0.2\nweir_width = 0.0\ndiffusivity = 0.36\n[vary]\n"
      "flow_rate = [";
  for (int i = 0; i < values; ++i) {
    if (i > 0) text += separator;
    text += std::to_string(1 + i) + ".5";
  }
  return text + "]\n";
}

void parse(benchmark::State& state, const char* separator) {
  char path[] = "/tmp/study-parse-XXXXXX.toml";
  const int fd = mkstemps(path, 5);
  if (fd < 0) {
    state.SkipWithError("cannot make a scratch file");
    return;
  }
  close(fd);
  std::ofstream(path) << studyWith(static_cast<int>(state.range(0)), separator);
  for (auto _ : state) {
    benchmark::DoNotOptimize(sweep::loadStudy(path).caseCount());
  }
  std::remove(path);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void OneLine(benchmark::State& state) {
  parse(state, ", ");
}
void OnePerLine(benchmark::State& state) {
  parse(state, ",\n");
}

BENCHMARK(OneLine)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(OnePerLine)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

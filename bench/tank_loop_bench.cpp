// The shipped time loop against the plain reference loop, on three stable
// cases. First checks that both leave identical state, profiles and figures;
// then times them and prints nanoseconds per node-step and the speed-up.
//
//   tank_loop_bench               check, then benchmark
//   tank_loop_bench --check-only  check the two smaller cases only

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "case/case_reader.h"
#include "device/graphics_device.h"
#include "model/conserving_loop.h"
#include "model/tank_model.h"
#include "plot/profile_plot.h"
#include "support/reference_loop.h"

namespace {

struct BenchCase {
  const char* name;
  const char* file;
};

const BenchCase kCases[] = {
    {"N100_S10000", "0 100 10000 15 5 10 36 200 4 0.2 0 0.36"},
    {"N300_S100000", "0 300 100000 15 5 10 36 200 4 0.2 0 0.05"},
    {"N1000_S1000000", "0 1000 1000000 15 5 10 36 200 4 0.2 0 0.36"},
};

struct Inputs {
  tssim::Case c;
  tssim::Derivation d;
};

Inputs inputsOf(const char* file) {
  Inputs in;
  tssim::detail::StringSource src(file);
  tssim::detail::readCaseFields(src, in.c);
  in.d = tssim::derive(in.c);
  return in;
}

struct Outcome {
  std::unique_ptr<tssim::model::TankState> state = std::make_unique<tssim::model::TankState>();
  std::unique_ptr<tssim::Profiles> profiles = std::make_unique<tssim::Profiles>();
  tssim::Figures figures;
};

// Draws the captured profiles, as tssim does in a real run.
class DrawingObserver : public tssim::RunObserver {
 public:
  explicit DrawingObserver(plot::Graphics& graphics) : graphics_(graphics) {}
  bool wantsSteps() const override { return false; }  // as tssim's own
  void onCapture(const tssim::CaptureView& c) override {
    plot::drawProfile(graphics_, c.profile, c.heights, plot::kWhite);
  }

 private:
  plot::Graphics& graphics_;
};

enum class Loop { kReference, kShipped, kConserving };

// The update kernel the shipped loop runs: the processor's widest, or the
// one --kernel= names (to time a narrower one on a wider processor).
tssim::model::UpdateKernel gKernel = tssim::model::bestUpdateKernel();

const char* kernelName(tssim::model::UpdateKernel k) {
  if (k == tssim::model::updateNodesAvx512) return "AVX-512F";
  if (k == tssim::model::updateNodesAvx2) return "AVX2";
  if (k == tssim::model::updateNodesSse2) return "SSE2";
  return "scalar";
}

// The processor's name, as /proc/cpuinfo gives it.
std::string processorName() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

// The shipped loop (or the conserving model's), with the drawing it makes in
// a real run.
void runModel(const Inputs& in, Outcome& out, bool conserving) {
  auto device = std::make_unique<device::GraphicsDevice>();
  plot::Graphics graphics(*device);
  graphics.setScreenMode(1, 0, 0);
  DrawingObserver drawing(graphics);
  *out.profiles = {};
  out.figures = {};
  tssim::model::ModelOutputs outputs{*out.profiles, out.figures, 0, 0, 0, {}};
  tssim::model::ModelRun run{in.c, in.d};
  run.kernel = gKernel;
  run.observer = &drawing;
  run.finalState = out.state.get();
  if (conserving) {
    tssim::model::runConservingModel(run, outputs);
  } else {
    tssim::model::runTankModel(run, outputs);
  }
}

void runShipped(const Inputs& in, Outcome& out) {
  runModel(in, out, false);
}

void runReference(const Inputs& in, Outcome& out) {
  *out.profiles = {};
  out.figures = {};
  tssim_test::referenceTankModel(in.c, in.d, *out.state, *out.profiles, out.figures);
}

void runLoop(Loop loop, const Inputs& in, Outcome& out) {
  if (loop == Loop::kReference) {
    runReference(in, out);
  } else {
    runModel(in, out, loop == Loop::kConserving);
  }
}

const char* nameOf(Loop loop) {
  return loop == Loop::kReference ? "reference" : loop == Loop::kShipped ? "shipped" : "conserving";
}

bool sameOutcome(const Outcome& a, const Outcome& b) {
  const tssim::model::TankState& s = *a.state;
  const tssim::model::TankState& t = *b.state;
  return std::memcmp(s.theta.data(), t.theta.data(), sizeof s.theta) == 0 &&
         std::memcmp(s.thetaNew.data(), t.thetaNew.data(), sizeof s.thetaNew) == 0 &&
         std::memcmp(s.diffusionPrev.data(), t.diffusionPrev.data(), sizeof s.diffusionPrev) == 0 &&
         std::memcmp(s.advectionPrev.data(), t.advectionPrev.data(), sizeof s.advectionPrev) == 0 &&
         std::memcmp(&s.outflowSum, &t.outflowSum, sizeof s.outflowSum) == 0 &&
         std::memcmp(a.profiles.get(), b.profiles.get(), sizeof(tssim::Profiles)) == 0 &&
         std::memcmp(&a.figures, &b.figures, sizeof a.figures) == 0;
}

void timeLoop(benchmark::State& state, const BenchCase& bc, Loop loop) {
  const Inputs in = inputsOf(bc.file);
  Outcome out;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    runLoop(loop, in, out);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(out.state->theta.data());
  }
  const double nodeSteps = static_cast<double>(in.c.nodeCount) * in.c.stepCount;
  state.counters["ns_per_node_step"] =
      seconds / static_cast<double>(state.iterations()) * 1e9 / nodeSteps;
}

bool checkCase(const BenchCase& bc) {
  const Inputs in = inputsOf(bc.file);
  Outcome shipped, reference;
  runShipped(in, shipped);
  runReference(in, reference);
  const bool same = sameOutcome(shipped, reference);
  std::printf("%-16s shipped and reference loops %s\n", bc.name,
              same ? "agree bit for bit" : "DIFFER");
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--kernel=", 0) != 0) continue;
    const std::string want = arg.substr(9);
    using namespace tssim::model;
    const bool ok = (want == "sse2") || (want == "avx2" && processorHasAvx2()) ||
                    (want == "avx512" && processorHasAvx512());
    if (!ok) {
      std::fprintf(stderr, "--kernel=%s: sse2, avx2 or avx512, as far as the processor has it\n",
                   want.c_str());
      return 2;
    }
    gKernel = want == "sse2"   ? updateNodesSse2
              : want == "avx2" ? updateNodesAvx2
                               : updateNodesAvx512;
    for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
    --argc;
    --i;
  }
  std::printf("processor: %s\nkernel: %s%s\n", processorName().c_str(), kernelName(gKernel),
              gKernel == tssim::model::bestUpdateKernel() ? " (the widest it has)" : " (chosen)");
  const bool checkOnly = argc > 1 && std::strcmp(argv[1], "--check-only") == 0;
  bool ok = true;
  for (const BenchCase& bc : kCases) {
    if (checkOnly && std::strcmp(bc.name, "N1000_S1000000") == 0) continue;
    ok = checkCase(bc) && ok;
  }
  if (!ok) return 1;
  if (checkOnly) return 0;

  for (const BenchCase& bc : kCases) {
    const bool big = std::strcmp(bc.name, "N1000_S1000000") == 0;
    for (Loop loop : {Loop::kReference, Loop::kShipped, Loop::kConserving}) {
      auto* b = benchmark::RegisterBenchmark(
          (std::string(bc.name) + "/" + nameOf(loop)).c_str(),
          [&bc, loop](benchmark::State& st) { timeLoop(st, bc, loop); });
      b->Unit(benchmark::kMillisecond);
      if (big) b->Iterations(1);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The speed-up from runs of the two loops taken in turn, so that whatever
  // else the machine does falls on both alike; the best run of each counts.
  std::printf(
      "\nspeed-up of the shipped loop over the reference loop, and the conserving model's time"
      " against the shipped loop's (best of 5, taken in turn):\n");
  for (const BenchCase& bc : kCases) {
    const Inputs in = inputsOf(bc.file);
    Outcome out;
    double best[3] = {1e30, 1e30, 1e30};
    for (int round = 0; round < 5; ++round) {
      for (Loop loop : {Loop::kReference, Loop::kShipped, Loop::kConserving}) {
        const auto start = std::chrono::steady_clock::now();
        runLoop(loop, in, out);
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double& b = best[static_cast<int>(loop)];
        if (t < b) b = t;
      }
    }
    const double nodeSteps = static_cast<double>(in.c.nodeCount) * in.c.stepCount;
    std::printf(
        "  %-16s reference %.3f ns, shipped %.3f ns per node-step: %.2fx; conserving %.3f ns:"
        " %.2fx the shipped loop's time\n",
        bc.name, best[0] * 1e9 / nodeSteps, best[1] * 1e9 / nodeSteps, best[0] / best[1],
        best[2] * 1e9 / nodeSteps, best[2] / best[1]);
  }
  return 0;
}

// The heat-conserving model: its heat balance closes, its figures are the
// reference ones, the limit is passed when Qs says, and a run that grows
// without bound is stopped.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "model/conserving_loop.h"
#include "tssim/tssim.h"

namespace {

struct Outcome {
  tssim::RunResult result;
  tssim::model::TankState final;
  int lastZone = 0;
};

// Watches the zone; the state at the end comes from the model itself.
class ZoneWatch : public tssim::RunObserver {
 public:
  tssim::StepAction onStep(const tssim::StepView& v) override {
    zone = v.zoneCells;
    return tssim::StepAction::kContinue;
  }
  int zone = 0;
};

std::unique_ptr<Outcome> runConserving(const char* text) {
  auto o = std::make_unique<Outcome>();
  const tssim::Case c = tssim::readCase(text).values;
  const tssim::Derivation d = tssim::derive(c);
  EXPECT_FALSE(d.refusal) << text;
  ZoneWatch watch;
  tssim::model::ModelOutputs out{o->result.profiles, o->result.figures, 0, 0, 0, {}};
  tssim::model::ModelRun run{c, d};
  run.observer = &watch;
  run.finalState = &o->final;
  o->result.refusal = tssim::model::runConservingModel(run, out);
  o->result.outflowSum = out.outflowSum;
  o->result.limitStep = out.limitStep;
  o->result.input = c;
  o->lastZone = watch.zone;
  return o;
}

TEST(ConservingModel, HeatBalanceClosesInDouble) {
  // Pipes and weirs, with and without diffusion, small and large N, and a
  // zone that reaches N - 1 (the outlet cell goes on being updated).
  const struct {
    const char* text;
    bool zoneReachesEnd;
  } cases[] = {
      {"0 100 10000 15 5 10 36 200 4 0.2 0 0.36", false},
      {"0 100 1000 15 5 10 36 200 4 0.2 0 0", false},
      {"0 400 200000 15 5 10 36 200 4 0.2 0 0.36", false},
      {"1 30 1003 15 5 10 36 200 4 0.1 1.0 0.36", false},
      {"1 50 5000 15 5 10 36 200 4 0.1 1.0 0", false},
      {"1 20 4000 15 14.9 14.95 36 200 1.5 0.5 1 0.1", true},
  };
  for (const auto& k : cases) {
    const auto o = runConserving(k.text);
    ASSERT_FALSE(o->result.refusal) << k.text;
    const int n = o->result.input.nodeCount;
    EXPECT_EQ(o->lastZone == n - 1, k.zoneReachesEnd) << k.text;
    double held = 0;
    for (int i = 1; i <= n; ++i) held += o->final.theta[static_cast<size_t>(i)];
    held /= n;
    // What came in over S steps of dt each: S dt, not quite 1 (dt is a float).
    const double inflow =
        static_cast<double>(o->result.input.stepCount) * static_cast<double>(o->final.timeStep);
    EXPECT_NEAR(held + o->result.outflowSum, inflow, 1e-12) << k.text;
  }
}

// A low-velocity slot diffuser (a thin zone, under two cells at N = 100,
// which the seed's model refuses): the zone of N f cells mixes its whole
// cells and a part of the next, so the case runs at any N, keeps its heat,
// and its figures settle as the grid is refined, with no jump where the zone
// gains a cell.
TEST(ConservingModel, AZoneOfAnySizeRunsKeepsItsHeatAndSettlesWithTheGrid) {
  const auto caseAt = [](int n) {
    return tssim::readCase("1 " + std::to_string(n) + " 40000 15 5 10 36 200 4 0.01 400 0.36")
        .values;
  };
  const tssim::Case at100 = caseAt(100);
  const tssim::Derivation d = tssim::derive(at100);
  ASSERT_LT(tssim::zoneCellsAtStepOne(at100, d.numbers), 2);
  const tssim::RunResult seed = tssim::run(at100);
  ASSERT_TRUE(seed.refusal);
  EXPECT_EQ(seed.refusal->reason(), tssim::Reason::kZoneTooSmall);
  std::vector<double> etas;
  for (int n : {10, 20, 40, 80, 160}) {
    tssim::RunOptions options;
    options.model = tssim::Model::kConserving;
    const tssim::Case c = caseAt(n);
    const tssim::RunResult r = tssim::run(c, options);
    ASSERT_TRUE(r.completed()) << n;
    EXPECT_NEAR(tssim::heatResidualOf(tssim::Model::kConserving, c, r.figures.Eta1, r.turnover.held,
                                      r.turnover.outflow),
                0.0, 1e-12)
        << n;
    etas.push_back(r.figures.Etas);
  }
  // Each refinement moves Etas less than the one before, down to 2e-4.
  for (size_t i = 2; i < etas.size(); ++i) {
    EXPECT_LT(std::fabs(etas[i] - etas[i - 1]), std::fabs(etas[i - 1] - etas[i - 2])) << i;
  }
  EXPECT_LT(std::fabs(etas.back() - etas[etas.size() - 2]), 2e-4);
}

// The zone grows through whole cells as f grows: the figures follow the
// correlation's share continuously, over slots whose zone goes from under
// one cell to several. Etas rises with the slot's width ever more slowly;
// a step where N f passes a whole number would break that.
TEST(ConservingModel, TheFiguresMoveContinuouslyWithTheZone) {
  std::vector<double> etas;
  int smallest = 1000, largest = 0;
  for (int k = 0; k <= 40; ++k) {
    const double width = 1.0 + 0.25 * k;
    char text[96];
    std::snprintf(text, sizeof text, "1 30 3000 15 5 10 36 200 4 0.1 %.2f 0.36", width);
    const tssim::Case c = tssim::readCase(text).values;
    const tssim::Derivation d = tssim::derive(c);
    smallest = std::min(smallest, tssim::zoneCellsAtStepOne(c, d.numbers));
    largest = std::max(largest, tssim::zoneCellsAtStepOne(c, d.numbers));
    tssim::RunOptions options;
    options.model = tssim::Model::kConserving;
    const tssim::RunResult r = tssim::run(c, options);
    ASSERT_TRUE(r.completed()) << text;
    etas.push_back(r.figures.Etas);
  }
  ASSERT_EQ(smallest, 0);
  ASSERT_GE(largest, 2);
  for (size_t i = 1; i < etas.size(); ++i) {
    EXPECT_GT(etas[i], etas[i - 1]) << i;
    if (i >= 2) {
      EXPECT_LT(etas[i] - etas[i - 1], (etas[i - 1] - etas[i - 2]) + 2e-4) << i;
    }
  }
}

TEST(ConservingModel, GivesTheReferenceFigures) {
  const struct {
    const char* text;
    double Etas, Qs, Eta1;
  } cases[] = {
      {"0 100 10000 15 5 10 36 200 4 0.2 0 0.36", 0.6855, 0.8089, 0.7650},
      {"0 100 1000 15 5 10 36 200 4 0.2 0 0", 0.8184, 0.8560, 0.8725},
  };
  for (const auto& k : cases) {
    tssim::RunOptions options;
    options.model = tssim::Model::kConserving;
    const tssim::RunResult r = tssim::run(tssim::readCase(k.text), options);
    ASSERT_TRUE(r.completed()) << k.text;
    EXPECT_EQ(r.model, tssim::Model::kConserving);
    // The reference figures are given to four places.
    EXPECT_NEAR(r.figures.Etas, k.Etas, 5e-5) << k.text;
    EXPECT_NEAR(r.figures.Qs, k.Qs, 5e-5) << k.text;
    EXPECT_NEAR(r.figures.Eta1, k.Eta1, 5e-5) << k.text;
    // Conservation: what is held plus what left is the time elapsed.
    EXPECT_NEAR(r.figures.Qs, r.limitStep / static_cast<double>(r.input.stepCount), 1e-6);
  }
}

TEST(ConservingModel, ARunThatGrowsWithoutBoundIsStopped) {
  // A weir the seed's model survives only because its outlet cell is frozen.
  const char* text = "1 4 11 15 5 10 36 200 1.25 0.1 1.0 0.36";
  tssim::RunOptions options;
  EXPECT_TRUE(tssim::run(tssim::readCase(text), options).completed());
  options.model = tssim::Model::kConserving;
  const tssim::RunResult r = tssim::run(tssim::readCase(text), options);
  ASSERT_TRUE(r.refusal.has_value());
  EXPECT_EQ(r.refusal->key(), "diverged");
}

TEST(ConservingModel, KeysNameTheModels) {
  for (tssim::Model m : {tssim::Model::kSeed, tssim::Model::kConserving}) {
    EXPECT_EQ(tssim::modelFromKey(tssim::modelKey(m)), m);
  }
  EXPECT_FALSE(tssim::modelFromKey("Seed").has_value());
}

}  // namespace

// tssim-check: its verdicts against what runs do, its formulas against
// values worked by hand, and its command line.

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "check/case_check.h"
#include "check/celik.h"
#include "check/exact_column.h"
#include "check/verification.h"
#include "support/scratch.h"

namespace {

check::CheckReport checkText(const std::string& text) {
  return check::checkCase(tssim::readCase(text), check::kDefaultTolerance, 4);
}

TEST(Stability, TheVerdictAgreesWithWhatRunsDo) {
  struct Row {
    const char* what;
    const char* text;
    const char* verdict;
  };
  const Row rows[] = {
      {"diverging", "0 100 1000 15 5 10 36 200 4 0.2 0 0.36", "unstable"},
      {"growing just past 3/16", "0 100 6648 15 5 10 36 200 4 0.2 0 0.36", "unstable"},
      {"stable just below 3/16", "0 100 6667 15 5 10 36 200 4 0.2 0 0.36", "stable"},
      {"the example", "0 100 10000 15 5 10 36 200 4 0.2 0 0.36", "stable"},
      {"no diffusion", "0 100 150 15 5 10 36 200 4 0.2 0 0", "unstable"},
      {"small diffusion number, large Courant number", "0 100 120 15 5 10 36 200 4 0.2 0 0.001",
       "unstable"},
      {"small diffusion number, moderate Courant number", "0 100 400 15 5 10 36 200 4 0.2 0 0.001",
       "stable"},
  };
  for (const Row& row : rows) {
    const check::CheckReport r = checkText(row.text);
    ASSERT_TRUE(r.stability.has_value()) << row.what;
    EXPECT_EQ(tssim::verdictKey(r.stability->verdict), row.verdict) << row.what;
    // The run itself: an unstable case grows far beyond [0, 1] or diverges,
    // a stable one stays inside it.
    const bool grew = r.reason == "diverged" || r.bounds->maxTheta > 1.5;
    EXPECT_EQ(grew, std::string(row.verdict) == "unstable") << row.what;
  }
  const check::CheckReport example = checkText("0 100 10000 15 5 10 36 200 4 0.2 0 0.36");
  EXPECT_NEAR(example.stability->diffusionNumber, 0.125, 1e-7);
  EXPECT_EQ(example.stability->diffusionLimit, 3.0 / 16.0);
  EXPECT_NEAR(example.stability->courant, 0.01, 1e-7);
}

TEST(Bounds, ACaseWithoutDiffusionOvershoots) {
  const check::CheckReport r = checkText("0 100 10000 15 5 10 36 200 4 0.2 0 0");
  EXPECT_NEAR(r.bounds->maxTheta, 1.66, 0.02);
  EXPECT_NEAR(r.bounds->overshoot, r.bounds->maxTheta - 1, 1e-12);
}

TEST(HeatBalance, TheExampleKeepsFifteenPerCentTooMuch) {
  const check::CheckReport r = checkText("0 100 10000 15 5 10 36 200 4 0.2 0 0.36");
  ASSERT_TRUE(r.energy.has_value());
  EXPECT_EQ(r.energy->inflow, 1.0);
  EXPECT_EQ(r.energy->held, static_cast<double>(r.figures->Eta1));
  EXPECT_NEAR(r.energy->residual, 0.150, 0.001);
  EXPECT_DOUBLE_EQ(r.energy->residual, r.energy->held + r.energy->outflow - 1.0);
}

TEST(HeatBalance, TheConservingModelClosesItAndSaysHowFarTheSeedIs) {
  const check::CheckReport r = checkText("0 100 10000 15 5 10 36 200 4 0.2 0 0.36");
  ASSERT_TRUE(r.conserving.has_value());
  const check::ModelComparison& m = *r.conserving;
  ASSERT_TRUE(m.figures && m.energy && m.difference);
  // The conserving model's figures are those its own run gives.
  tssim::RunOptions conserving;
  conserving.model = tssim::Model::kConserving;
  const tssim::RunResult run =
      tssim::run(tssim::readCase("0 100 10000 15 5 10 36 200 4 0.2 0 0.36"), conserving);
  EXPECT_EQ(m.figures->Etas, run.figures.Etas);
  EXPECT_EQ(m.figures->Qs, run.figures.Qs);
  EXPECT_LT(std::fabs(m.energy->residual), 1e-12);
  EXPECT_NEAR(m.energy->inflow, 10000 * static_cast<double>(1.0f / 10000), 1e-15);
  EXPECT_DOUBLE_EQ((*m.difference)[1],
                   static_cast<double>(r.figures->Etas) - static_cast<double>(m.figures->Etas));
  EXPECT_EQ(m.verdict, "WARNING");  // 9 % apart, with a tolerance of 0.5 %
  // With a tolerance wider than the difference, the models agree well enough.
  const check::CheckReport wide =
      check::checkCase(tssim::readCase("0 100 10000 15 5 10 36 200 4 0.2 0 0.36"), 0.2, 4);
  EXPECT_EQ(wide.conserving->verdict, "OK");
  // A case the conserving model cannot keep bounded: refused, no figures.
  const check::CheckReport weir = checkText("1 4 11 15 5 10 36 200 1.25 0.1 1.0 0.36");
  EXPECT_EQ(weir.conserving->reason, "diverged");
  EXPECT_EQ(weir.conserving->verdict, "NONE");
}

TEST(Tolerance, AFractionOrAPercentageBelowOne) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"0.005", 0.005},       {"0.5%", 0.005},       {"12%", 0.12},       {"1", std::nullopt},
      {"100%", std::nullopt}, {"5", std::nullopt},   {"0", std::nullopt}, {"-1", std::nullopt},
      {"nan", std::nullopt},  {"inf", std::nullopt}, {"%", std::nullopt}, {"0.5 %", std::nullopt},
  };
  for (const auto& [text, value] : cases) {
    const std::optional<double> got = check::parseTolerance(text);
    EXPECT_EQ(got.has_value(), value.has_value()) << text;
    if (got && value) {
      EXPECT_DOUBLE_EQ(*got, *value) << text;
    }
  }
}

TEST(Verification, TheConservingColumnIsSecondOrderTheSeedsFirst) {
  // The example's own Peclet number is L^2 / K = 400 / 50 = 8, one of the two.
  const check::Verification v = check::verifyColumns(8.0, 4);
  EXPECT_EQ(v.verdict, "PASS");
  ASSERT_EQ(v.cases.size(), 2u);
  EXPECT_TRUE(v.cases[0].fromCase);
  const check::VerifyModel& seed = v.cases[0].models[0];
  const check::VerifyModel& conserving = v.cases[0].models[1];
  ASSERT_EQ(conserving.orders.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(seed.orders[i], 1.0, 0.05) << i;
    EXPECT_GT(conserving.orders[i], 1.95) << i;
    EXPECT_LT(conserving.orders[i], 2.05) << i;
  }
  EXPECT_LT(conserving.grids.back().rmsError, 1e-5);
  // A case beyond Pe = 50 is not verified at its own, and says why.
  const check::Verification steep = check::verifyColumns(400.0, 4);
  EXPECT_EQ(steep.cases.size(), 2u);
  EXPECT_NE(steep.note.find("beyond 50"), std::string::npos);
}

TEST(Verification, TheExactSolutionMeetsItsConditions) {
  const auto exact = check::ExactColumn::forPeclet(8);
  ASSERT_TRUE(exact.has_value());
  EXPECT_FALSE(check::ExactColumn::forPeclet(51).has_value());
  for (double tau : {0.05, 0.3, 1.0}) {
    EXPECT_NEAR(exact->theta(0, tau), 1.0, 1e-12) << tau;  // the inlet
    // No gradient at the outlet.
    EXPECT_NEAR((exact->theta(1, tau) - exact->theta(1 - 1e-5, tau)) / 1e-5, 0, 1e-3) << tau;
  }
  // Mostly still cold at the outlet early, mostly warm late.
  EXPECT_LT(exact->theta(1, 0.2), 0.05);
  EXPECT_GT(exact->theta(1, 2.0), 0.9);
}

TEST(Celik, WorkedByHand) {
  using check::GridValue;
  // phi = 1 + h^2/2 on h = 1, 2, 4: e21 = 1.5, e32 = 6, p = ln 4 / ln 2 = 2,
  // phi_ext = (4 * 1.5 - 3) / 3 = 1, GCI = 1.25 * (1.5 / 1.5) / 3.
  auto e = check::celikEstimate({1, 1.5}, {2, 3}, {4, 9});
  EXPECT_EQ(e.condition, "monotonic");
  EXPECT_NEAR(*e.order, 2, 1e-12);
  EXPECT_NEAR(*e.extrapolated, 1, 1e-12);
  EXPECT_NEAR(*e.gciFine, 1.25 / 3, 1e-12);
  // phi = 1 + h^2 on h = 1, 2, 3 (r21 = 2, r32 = 1.5): q(2) = ln(3 / 1.25),
  // and ln(5/3) + ln(2.4) = ln 4, so p = 2 is the fixed point; phi_ext = 1.
  e = check::celikEstimate({1, 2}, {2, 5}, {3, 10});
  EXPECT_EQ(e.condition, "monotonic");
  EXPECT_NEAR(*e.order, 2, 1e-10);
  EXPECT_NEAR(*e.extrapolated, 1, 1e-10);
  EXPECT_NEAR(*e.gciFine, 1.25 * 1.5 / 3, 1e-10);
  // Differences of changing sign, R = 0.1 / -0.4: p = ln 4 / ln 2,
  // phi_ext = (4 - 1.1) / 3.
  e = check::celikEstimate({1, 1.0}, {2, 1.1}, {4, 0.7});
  EXPECT_EQ(e.condition, "oscillatory");
  EXPECT_NEAR(*e.order, 2, 1e-12);
  EXPECT_NEAR(*e.extrapolated, 2.9 / 3, 1e-12);
  // Growing differences, and none at all: no numbers.
  e = check::celikEstimate({1, 1}, {2, 2}, {4, 2.5});
  EXPECT_EQ(e.condition, "divergent");
  EXPECT_FALSE(e.order.has_value());
  e = check::celikEstimate({1, 1}, {2, 1}, {4, 3});
  EXPECT_EQ(e.condition, "no_difference");
  EXPECT_FALSE(e.extrapolated.has_value());
}

TEST(Convergence, GridsAndRecommendation) {
  auto grids = check::gridsFor(100, 10000);
  ASSERT_EQ(grids.size(), 3u);
  EXPECT_EQ(grids[2].nodes, 400);
  EXPECT_EQ(grids[2].steps, 160000);
  grids = check::gridsFor(300, 1000);  // 4N > 1000: N/4, N/2, N
  EXPECT_EQ(grids[0].nodes, 75);
  EXPECT_EQ(grids[0].steps, 63);  // 1000 / 16 = 62.5, rounded up
  EXPECT_EQ(grids[1].nodes, 150);
  EXPECT_EQ(check::gridsFor(8, 100)[0].nodes, 8);
  EXPECT_EQ(check::gridsFor(1000, 100)[0].nodes, 250);

  const check::CheckReport r = checkText("0 100 10000 15 5 10 36 200 4 0.2 0 0.36");
  ASSERT_TRUE(r.convergence.has_value());
  for (const auto& q : r.convergence->quantities) EXPECT_EQ(q.celik.condition, "monotonic");
  // The grids are the leading (conserving) model's: the Etas of the case
  // itself on the grid of N nodes is that model's.
  EXPECT_EQ(r.convergence->grids[0].figures->Etas, r.conserving->figures->Etas);
  ASSERT_TRUE(r.recommendation->nodes.has_value());
  EXPECT_LE(*r.recommendation->estimatedError, 0.005);
  const int n = *r.recommendation->nodes;
  EXPECT_EQ(*r.recommendation->steps, (10000LL * n * n + 9999) / 10000);
}

// Whatever the tolerance and the model, the grid recommended is one that
// model runs (a zone of two cells at step 1, a stable update), and says
// which model it is for.
TEST(Convergence, TheRecommendedGridRunsWithItsModel) {
  const tssim::CaseReading example = tssim::readCase("0 100 10000 15 5 10 36 200 4 0.2 0 0.36");
  for (const tssim::Model model : {tssim::Model::kSeed, tssim::Model::kConserving}) {
    for (const double tolerance : {0.2, 0.1, 0.05, 0.02}) {
      const check::CheckReport r = check::checkCase(example, tolerance, 4, {model, false});
      ASSERT_TRUE(r.recommendation && r.recommendation->nodes) << tolerance;
      EXPECT_EQ(r.recommendation->model, model);
      tssim::Case grid = example.values;
      grid.nodeCount = static_cast<int16_t>(*r.recommendation->nodes);
      grid.stepCount = static_cast<int32_t>(*r.recommendation->steps);
      tssim::RunOptions options;
      options.model = model;
      const tssim::RunResult run = tssim::run(grid, options);
      EXPECT_FALSE(run.refusal) << tolerance << ": N = " << grid.nodeCount << ", S = "
                                << grid.stepCount << " refused as " << run.refusal->key();
    }
  }
}

TEST(Convergence, AFailedGridLeavesTheNumbersOut) {
  const check::CheckReport r = checkText("0 100 1000 15 5 10 36 200 4 0.2 0 0.36");
  EXPECT_EQ(r.reason, "diverged");
  EXPECT_TRUE(r.checked);
  EXPECT_FALSE(r.energy.has_value());
  for (const auto& q : r.convergence->quantities) {
    EXPECT_EQ(q.celik.condition, "diverged");
    EXPECT_FALSE(q.celik.order.has_value());
  }
  // No error is estimated; what is recommended is a grid that runs.
  EXPECT_FALSE(r.recommendation->estimatedError.has_value());
  EXPECT_FALSE(r.recommendation->reason.empty());
}

tssim_test::ProgramRun runCheck(const tssim_test::ScratchDir& dir,
                                const std::vector<std::string>& args) {
  return tssim_test::runProgram(TSSIM_CHECK_BINARY, dir.path(), args);
}

TEST(Command, JsonHoldsEveryKeyAndOnlyFiniteShortestNumbers) {
  tssim_test::ScratchDir dir;
  dir.write("ts.dat", "0 100 10000 15 5 10 36 200 4 0.2 0 0.36\n");
  const auto run = runCheck(dir, {"--json", "-j", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  for (const char* key :
       {"case", "status", "reason", "derived", "figures", "stability", "bounds", "energy",
        "other_model", "conserving", "model_difference", "convergence", "recommendation"}) {
    EXPECT_TRUE(j.contains(key)) << key;
  }
  // Every section that has a verdict carries its word. The leading model's
  // (the conserving one) stand at the top, each naming it; the seed's beside
  // them under other_model; the conserving object stays as it was.
  EXPECT_EQ(j["leading_model"], "conserving");
  for (const char* section : {"figures", "stability", "bounds", "energy", "design"}) {
    EXPECT_EQ(j[section]["model"], "conserving") << section;
    EXPECT_EQ(j["other_model"][section]["model"], "seed") << section;
  }
  EXPECT_EQ(j["other_model"]["model"], "seed");
  EXPECT_EQ(j["bounds"]["verdict"], "OK");
  EXPECT_EQ(j["energy"]["verdict"], "OK");
  EXPECT_EQ(j["other_model"]["energy"]["verdict"], "WARNING");
  EXPECT_TRUE(j["other_model"]["energy"].contains("terms"));
  EXPECT_EQ(j["conserving"]["energy"]["verdict"], "OK");
  for (const char* q : {"Qs", "Etas", "Eta1"}) {
    EXPECT_EQ(j["conserving"]["figures"][q], j["figures"][q]) << q;
  }
  EXPECT_EQ(j["model_difference"]["verdict"], "WARNING");
  // With the seed's model leading, the same sections change places.
  const auto seed = nlohmann::json::parse(runCheck(dir, {"--json", "--model", "seed"}).out);
  EXPECT_EQ(seed["energy"]["model"], "seed");
  EXPECT_EQ(seed["energy"]["verdict"], "WARNING");
  EXPECT_EQ(seed["other_model"]["energy"], j["energy"]);
  EXPECT_EQ(seed["other_model"]["model"], "conserving");
  EXPECT_EQ(j["case"].size(), 12u);
  EXPECT_EQ(j["stability"]["verdict"], "stable");
  EXPECT_EQ(j["convergence"]["grids"].size(), 3u);
  for (const char* q : {"Qs", "Etas", "Eta1"}) {
    for (const char* key : {"order", "extrapolated", "gci_fine", "error_at_case", "condition"}) {
      EXPECT_TRUE(j["convergence"]["quantities"][q].contains(key)) << q << " " << key;
    }
  }
  for (const char* key : {"nodes", "steps", "estimated_error"}) {
    EXPECT_TRUE(j["recommendation"].contains(key)) << key;
  }
  EXPECT_EQ(j["recommendation"]["model"], "conserving");
  // Floats of the model as their shortest decimals.
  EXPECT_NE(run.out.find("\"inlet_size\": 0.2,"), std::string::npos);
  EXPECT_NE(run.out.find("\"diffusivity\": 0.36\n"), std::string::npos);
  EXPECT_NE(run.out.find("\"Ar\": 0.016773773,"), std::string::npos);
  EXPECT_EQ(run.out.find("null"), std::string::npos);
  EXPECT_EQ(run.out.find("Infinity"), std::string::npos);
  EXPECT_EQ(run.out.find("NaN"), std::string::npos);
}

TEST(Command, RefusedCasesAndBadOptions) {
  tssim_test::ScratchDir dir;
  // No ts.dat: tssim's status and key.
  auto run = runCheck(dir, {"--json"});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(nlohmann::json::parse(run.out)["reason"], "case_file_unreadable");
  dir.write("ts.dat", "0 100 10000 15 5 10 0 200 4 0.2 0 0.36\n");
  run = runCheck(dir, {"--json"});
  EXPECT_EQ(run.status, 1);
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["reason"], "zero_flow_rate");
  EXPECT_FALSE(j.contains("stability"));
  run = runCheck(dir, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("zero_flow_rate"), std::string::npos);

  for (const std::vector<std::string>& args : {std::vector<std::string>{"--tolerance", "abc"},
                                               {"--tolerance", "-1"},
                                               {"--tolerance", "nan"},
                                               {"--tolerance", "5"},
                                               {"-j", "0"},
                                               {"--bogus"},
                                               {".", "extra"}}) {
    EXPECT_EQ(runCheck(dir, args).status, 2) << args[0];
  }
  EXPECT_NE(runCheck(dir, {"-j", "0"}).err.find("-j must be at least 1"), std::string::npos);
  EXPECT_EQ(runCheck(dir, {"--help"}).status, 0);
  run = runCheck(dir, {"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find(tssim::kVersion), std::string::npos);
}

TEST(Command, TheReadingSectionComesFirstWithItsNotes) {
  tssim_test::ScratchDir dir;
  dir.write("ts.dat", "0 100 10000 15 5 10 36m3/h 200 4 0.2 0 0.36\n");
  auto run = runCheck(dir, {});
  EXPECT_EQ(run.out.find("\nWARNING        reading ./ts.dat"), 0u) << run.out;
  EXPECT_NE(run.out.find("1:21: flow_rate: '36m3/h' read as 36"), std::string::npos) << run.out;
  run = runCheck(dir, {"--json"});
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["reading"]["verdict"], "WARNING");
  EXPECT_EQ(j["reading"]["notes"][0]["field"], "flow_rate");
  EXPECT_EQ(j["reading"]["notes"][0]["line"], 1);
  EXPECT_EQ(j["reading"]["notes"][0]["column"], 21);
  // No ts.dat: the refusal alone, no case of zeros.
  tssim_test::ScratchDir empty;
  run = runCheck(empty, {});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out.find("CASE"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("N = 0"), std::string::npos) << run.out;
  // No negative zero anywhere.
  dir.write("ts.dat", "0 100 10000 15 5 10 36 200 4 0.2 0 0\n");
  run = runCheck(dir, {});
  EXPECT_EQ(run.out.find("-0.000000"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(" -0 "), std::string::npos) << run.out;
  EXPECT_EQ(runCheck(dir, {"--json"}).out.find("-0.0,"), std::string::npos);
}

TEST(Fix, AnUnstableCaseGetsItsStableStepCountACrampedOneItsNodeCount) {
  // K N^2 / (S L^2) = 50 * 100^2 / (S * 400) <= 3/16 needs S >= 6666.7.
  const check::CheckReport unstable = checkText("0 100 6648 15 5 10 36 200 4 0.2 0 0.36");
  ASSERT_TRUE(unstable.stableSteps.has_value());
  EXPECT_EQ(*unstable.stableSteps, 6667);
  EXPECT_FALSE(checkText("0 100 10000 15 5 10 36 200 4 0.2 0 0.36").stableSteps.has_value());
  const check::CheckReport cramped = checkText("0 5 10000 15 5 10 36 200 4 0.2 0 0.36");
  EXPECT_EQ(cramped.reason, "zone_too_small");
  ASSERT_TRUE(cramped.nodesForZone.has_value());
  EXPECT_EQ(*cramped.nodesForZone, 8);
  EXPECT_EQ(checkText("0 8 10000 15 5 10 36 200 4 0.2 0 0.36").reason, "");
}

// The seed's model refuses a zone under two cells; the conserving model,
// leading, mixes it and the case is checked as it runs.
TEST(Command, AZoneTheSeedRefusesIsCheckedWithTheConservingModel) {
  tssim_test::ScratchDir dir;
  dir.write("ts.dat", "0 5 10000 15 5 10 36 200 4 0.2 0 0.36\n");
  const auto text = runCheck(dir, {});
  EXPECT_EQ(text.status, 0) << text.out;
  EXPECT_NE(text.out.find("CASE"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("tssim (the seed's model)       refused: zone_too_small"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("heat balance of the conserving model"), std::string::npos);
  const auto j = nlohmann::json::parse(runCheck(dir, {"--json"}).out);
  EXPECT_EQ(j["reason"], "zone_too_small");
  EXPECT_EQ(j["figures"]["model"], "conserving");
  EXPECT_EQ(j["energy"]["verdict"], "OK");
  EXPECT_EQ(j["other_model"]["reason"], "zone_too_small");
  EXPECT_FALSE(j["other_model"].contains("figures"));
  EXPECT_EQ(j["fix"]["nodes_for_zone"], 8);
}

// A length in millimetres is told as the studies tell it, in both forms;
// lengths a tank has say nothing.
TEST(Command, ALengthInMillimetresIsTold) {
  tssim_test::ScratchDir dir;
  const struct {
    const char* ts;
    const char* told;
  } cases[] = {
      {"0 100 10000 15 5 10 36 200 4 200 0 0.36",
       "inlet_size = 200 m (the water only 4 m deep): lengths are in metres; in millimetres "
       "that is 0.2 m"},
      {"0 100 10000 15 5 10 36 200 4000 0.2 0 0.36",
       "water_depth = 4000 m (the water is 4000 m deep): lengths are in metres; in millimetres "
       "that is 4 m"},
      {"0 100 10000 15 5 10 36 200 4 0.2 0 0.36", nullptr},
  };
  for (const auto& k : cases) {
    dir.write("ts.dat", std::string(k.ts) + "\n");
    const auto text = runCheck(dir, {});
    const auto j = nlohmann::json::parse(runCheck(dir, {"--json"}).out);
    if (k.told == nullptr) {
      EXPECT_EQ(text.out.find("millimetres"), std::string::npos) << text.out;
      EXPECT_FALSE(j["reading"].contains("length_note"));
      continue;
    }
    EXPECT_NE(text.out.find("WARNING        reading"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(std::string("  ") + k.told + "\n"), std::string::npos) << text.out;
    EXPECT_EQ(j["reading"]["length_note"], k.told);
    EXPECT_EQ(j["reading"]["verdict"], "WARNING");
  }
}

TEST(Command, TheReadableReportHasAVerdictPerSection) {
  tssim_test::ScratchDir dir;
  dir.write("ts.dat", "0 100 6648 15 5 10 36 200 4 0.2 0 0.36\n");
  const auto run = runCheck(dir, {});
  ASSERT_EQ(run.status, 0);
  for (const char* word : {"UNSTABLE", "OVERSHOOT", "WARNING", "DIVERGED", "NONE",
                           "the seed's model beside it", "the two models' figures apart"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(run.out.find("\033["), std::string::npos);  // no colour into a file
}

}  // namespace

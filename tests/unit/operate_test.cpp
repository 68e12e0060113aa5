// The operation model against exact answers: the heat equation's cosine
// series, the exponential decay of a tank losing heat, the advection–
// diffusion series of a charge, an inversion mixed with its heat kept, the
// conserving model's figures; and a randomized table of schedules whose
// ledger closes and whose temperatures stay within their bounds.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

#include "operate/column.h"
#include "operate/profile_figures.h"
#include "operate/water_energy.h"
#include "tssim/tssim.h"
#include "support/week_of_cycles.h"

namespace {

constexpr double kPi = std::numbers::pi;

// A two-port tank of 200 m³, 4 m deep, at `temp`, idle for `hours`.
tssim::Operation idleTank(int nodes, double hours) {
  tssim::Operation op;
  op.tank.volume = 200;
  op.tank.depth = 4;
  op.tank.nodes = nodes;
  op.tank.ambientTemp = 20;
  op.ports = {{"top", 4, tssim::PortShape::kPipe, 0.2, 0},
              {"bottom", 0, tssim::PortShape::kWeir, 0.1, 2}};
  op.schedule = {{0, {0, 0}, {0, 0}}, {hours, {0, 0}, {0, 0}}};
  op.outputSeconds = hours * 3600;
  return op;
}

// A constant flow in at the top (positive) for `hours`.
tssim::Operation charge(int nodes, double flow, double inlet, double hours) {
  tssim::Operation op = idleTank(nodes, hours);
  op.schedule = {{0, {flow, -flow}, {inlet, 0}}, {hours, {0, 0}, {0, 0}}};
  return op;
}

// Both sides of the diffusion's switch: backward (a large diffusivity on
// fine cells) and explicit (a small one on coarser; one whose number, 0.42,
// is near the one step's limit; one, 0.83, that takes two explicit steps),
// each against the series.
class CosineSeries : public ::testing::TestWithParam<std::tuple<double, int, bool>> {};
INSTANTIATE_TEST_SUITE_P(Operation, CosineSeries,
                         ::testing::Values(std::tuple{0.36, 200, false},
                                           std::tuple{0.002, 100, true},
                                           std::tuple{0.02, 100, true},
                                           std::tuple{0.04, 100, true}));

TEST_P(CosineSeries, AnIdleTwoLayerTankDiffusesAsTheCosineSeries) {
  const auto [alpha, nodes, explicitSide] = GetParam();
  const double hours = 24, H = 4, hot = 15, cold = 5;
  tssim::Operation op = idleTank(nodes, hours);
  op.tank.diffusivity = alpha;
  for (int j = 0; j < nodes; ++j) op.tank.initialProfile.push_back(j < nodes / 2 ? hot : cold);
  EXPECT_EQ(tssim::operation::Column(op).explicitDiffusion(), explicitSide);
  const tssim::OperationRun run = tssim::operate(op);
  ASSERT_FALSE(run.result.refusal) << *run.result.refusal;
  const std::vector<double>& t = run.samples.back().profile;
  // T = mean + Σ (ΔT 2 sin(nπ/2) / (nπ)) cos(nπ z / H) exp(-α (nπ/H)² t), z from the top.
  double worst = 0;
  for (int j = 0; j < nodes; ++j) {
    const double z = (j + 0.5) * H / nodes;
    double exact = (hot + cold) / 2;
    for (int n = 1; n < 400; ++n) {
      exact += (hot - cold) * 2 * std::sin(n * kPi / 2) / (n * kPi) * std::cos(n * kPi * z / H) *
               std::exp(-alpha * std::pow(n * kPi / H, 2) * hours);
    }
    worst = std::max(worst, std::fabs(t[static_cast<size_t>(j)] - exact));
  }
  // The heat capacity differs by some 0.1 % over the span: within 0.02 K of 10.
  EXPECT_LT(worst, 0.02);
  EXPECT_LT(std::fabs(run.result.ledger.residualKWh()), 1e-9 * 2400);
}

// Both sides of the diffusion's switch again: a diffusivity (which moves
// nothing in a uniform tank) large enough for the backward solve, and none.
class WallDecay : public ::testing::TestWithParam<std::tuple<double, bool>> {};
INSTANTIATE_TEST_SUITE_P(Operation, WallDecay,
                         ::testing::Values(std::tuple{0.0, true}, std::tuple{5.0, false}));

TEST_P(WallDecay, AUniformTankLosesHeatThroughItsWallAsTheDecay) {
  // C(T) dT/dt = -U A (T - Ta): t(T) = ∫_T^T0 C(s) / (U A (s - Ta)) ds.
  const auto [diffusivity, explicitSide] = GetParam();
  const double U = 10, T0 = 40, Ta = 20, hours = 96;
  tssim::Operation op = idleTank(20, hours);
  op.tank.initialTemp = T0;
  op.tank.ambientTemp = Ta;
  op.tank.sideLoss = U;
  op.tank.diffusivity = diffusivity;
  op.stepSeconds = 60;
  EXPECT_EQ(tssim::operation::Column(op).explicitDiffusion(), explicitSide);
  const tssim::OperationRun run = tssim::operate(op);
  ASSERT_FALSE(run.result.refusal) << *run.result.refusal;
  const double area = 200.0 / 4, diameter = std::sqrt(4 * area / kPi);
  const double ua = U * kPi * diameter * 4;
  const auto timeTo = [&](double T) {
    const int n = 20000;
    double sum = 0;
    for (int i = 0; i <= n; ++i) {
      const double s = T + (T0 - T) * i / n;
      const double w = i == 0 || i == n ? 1 : i % 2 ? 4 : 2;
      sum += w * tssim::operation::rhoC(s) * 200 / (ua * (s - Ta));
    }
    return sum * (T0 - T) / n / 3;
  };
  double lo = Ta + 1e-9, hi = T0;
  for (int k = 0; k < 100; ++k) {
    const double mid = (lo + hi) / 2;
    (timeTo(mid) > hours * 3600 ? lo : hi) = mid;
  }
  for (double t : run.samples.back().profile) EXPECT_NEAR(t, lo, 2e-3);
  // Nearly a third of the way to the ambient: a real decay, not a rounding.
  EXPECT_LT(lo, T0 - 5);
  const tssim::OperationLedger& l = run.result.ledger;
  EXPECT_GT(l.lossKWh, 0);
  EXPECT_LT(std::fabs(l.residualKWh()), 1e-9 * l.lossKWh);
}

// The Danckwerts column's exact series (Brenner 1962): theta_t + theta_x =
// theta_xx / Pe on 0 < x < 1, theta - theta_x / Pe = 1 at the inlet,
// theta_x = 0 at the outlet, theta = 0 at first; x in depths, t in
// residence times. 1 - theta = exp(Pe x / 2 - Pe t / 4) Σ c_n X_n(x)
// exp(-lambda_n² t / Pe), X_n = cos(lambda x) + Pe / (2 lambda) sin(lambda x),
// tan(lambda) = Pe lambda / (lambda² - Pe² / 4).
class DanckwertsColumn {
 public:
  explicit DanckwertsColumn(double pe) : pe_(pe) {
    const auto f = [&](double l) {
      return pe * std::cos(l) + std::sin(l) * (pe * pe / (4 * l) - l);
    };
    for (int n = 1; n <= 400; ++n) {
      double a = (n - 1) * kPi + 1e-12, b = n * kPi - 1e-12;
      for (int k = 0; k < 200; ++k) {
        const double m = (a + b) / 2;
        ((f(a) < 0) == (f(m) < 0) ? a : b) = m;
      }
      const double l = (a + b) / 2;
      // c_n = ∫ exp(-Pe x / 2) X_n / ∫ X_n², by Simpson on 4000 panels.
      double top = 0, bottom = 0;
      const int panels = 4000;
      for (int i = 0; i <= panels; ++i) {
        const double x = static_cast<double>(i) / panels;
        const double w = i == 0 || i == panels ? 1 : i % 2 ? 4 : 2;
        const double X = X_(l, x);
        top += w * std::exp(-pe * x / 2) * X;
        bottom += w * X * X;
      }
      lambda_.push_back(l);
      c_.push_back(top / bottom);
    }
  }
  double theta(double x, double t) const {
    double sum = 0;
    for (size_t n = 0; n < lambda_.size(); ++n) {
      sum += c_[n] * X_(lambda_[n], x) * std::exp(-lambda_[n] * lambda_[n] * t / pe_);
    }
    return 1 - std::exp(pe_ * x / 2 - pe_ * t / 4) * sum;
  }

 private:
  double X_(double l, double x) const { return std::cos(l * x) + pe_ / (2 * l) * std::sin(l * x); }
  double pe_;
  std::vector<double> lambda_, c_;
};

TEST(Operation, AChargeFollowsTheAdvectionDiffusionSeries) {
  // Pe = v H / alpha = (Q / A) H / alpha = Q / (A alpha / H): 36 m³/h, A 50 m², H 4 m.
  const double pe = 20, flow = 36, H = 4, A = 50;
  const double alpha = flow / A * H / pe;  // m²/h
  const double turnover = 200 / flow;      // h
  const DanckwertsColumn exact(pe);
  std::vector<double> errors;
  for (int nodes : {50, 100, 200, 400}) {
    // A span of 0.1 K: the heat capacity all but constant over it.
    tssim::Operation op = charge(nodes, flow, 10.1, 0.6 * turnover);
    op.tank.initialTemp = 10;
    op.tank.diffusivity = alpha;
    op.inletMixing = false;
    // The step with the cells (the scheme is first order in time): the
    // observed order is the whole scheme's.
    op.stepSeconds = 24.0 * 50 / nodes;
    const tssim::OperationRun run = tssim::operate(op);
    ASSERT_FALSE(run.result.refusal) << *run.result.refusal;
    const std::vector<double>& t = run.samples.back().profile;
    double squares = 0;
    for (int j = 0; j < nodes; ++j) {
      const double x = (j + 0.5) / nodes;
      const double e = (t[static_cast<size_t>(j)] - 10) / 0.1 - exact.theta(x, 0.6);
      squares += e * e;
    }
    errors.push_back(std::sqrt(squares / nodes));
    EXPECT_LT(std::fabs(run.result.ledger.residualKWh()), 1e-9);
  }
  for (size_t k = 0; k + 1 < errors.size(); ++k) {
    const double order = std::log2(errors[k] / errors[k + 1]);
    std::printf("N %d -> %d: RMS error %.3e -> %.3e, order %.2f\n", 50 << k, 100 << k, errors[k],
                errors[k + 1], order);
    EXPECT_LT(errors[k + 1], errors[k]);
  }
  // Over the range (the splitting's and the backward diffusion's first
  // order in time, the limiter's clipping at the front's foot): at least 1/2.
  const double overall =
      std::log2(errors.front() / errors.back()) / static_cast<double>(errors.size() - 1);
  std::printf("N 50 -> 400: observed order %.2f\n", overall);
  EXPECT_GT(overall, 0.5);
  EXPECT_LT(errors.back(), 1e-3);
}

TEST(Operation, AnInversionIsMixedStableWithItsHeatKept) {
  tssim::Operation op = idleTank(10, 1);
  // Cold over warm: the top five cells sink into the bottom five.
  for (int j = 0; j < 10; ++j) op.tank.initialProfile.push_back(j < 5 ? 5.0 : 15.0);
  const double before = [&] {
    double e = 0;
    for (double t : op.tank.initialProfile) e += tssim::waterEnergy(t, 20) * 20;  // 20 m³ a cell
    return e / 3.6e6;
  }();
  const tssim::OperationRun run = tssim::operate(op);
  ASSERT_FALSE(run.result.refusal);
  const std::vector<double>& first = run.samples.front().profile;
  for (double t : first) EXPECT_NEAR(t, first.front(), 1e-12);
  // The energy is kept, not the mean temperature (the heat capacity differs
  // over the span).
  EXPECT_NEAR(run.samples.front().energyKWh, before, 1e-9 * std::fabs(before));
  EXPECT_NEAR(first.front(), 10.0, 0.01);
  EXPECT_NE(first.front(), 10.0);
}

// A charge of a uniform tank, both inlet mixings: the penetrating zone (its
// start term the seed's, its erosion while the zone is unlike the jet) and
// the seed's growing one, against the conserving model at one turnover,
// within 0.01. Both ends and both sides of 4 °C's flat density: warm water
// over a cold tank from the top, a chilled store charged from the bottom
// (5 into 15 °C), a hot store charged from the top; pipes and weirs, weak
// jets and strong.
struct UniformCharge {
  const char* caseText;  // shape, nodes, steps, initial, inlet, limit, flow, volume, depth, size,
                         // width, diffusivity
  tssim::PortShape shape;
  bool fromBottom;
};
// Named by its case line (the test's name in ctest, the same in every build).
void PrintTo(const UniformCharge& c, std::ostream* os) { *os << c.caseText; }
class AChargeOfAUniformTank : public ::testing::TestWithParam<UniformCharge> {};
INSTANTIATE_TEST_SUITE_P(Operation, AChargeOfAUniformTank,
                         ::testing::Values(UniformCharge{"0 200 40000 5 15 10 36 200 4 0.2 0 0.36",
                                                         tssim::PortShape::kPipe, false},
                                           UniformCharge{"0 200 40000 5 15 10 20 200 4 0.1 0 0.1",
                                                         tssim::PortShape::kPipe, false},
                                           UniformCharge{"1 200 40000 5 15 10 36 200 4 0.1 2 0.36",
                                                         tssim::PortShape::kWeir, false},
                                           UniformCharge{"1 200 40000 5 15 10 72 200 4 0.05 1 0.36",
                                                         tssim::PortShape::kWeir, false},
                                           UniformCharge{"0 200 40000 15 5 10 54 200 4 0.3 0 0.36",
                                                         tssim::PortShape::kPipe, true},
                                           UniformCharge{"0 200 40000 15 5 10 36 200 4 0.2 0 0.36",
                                                         tssim::PortShape::kPipe, true},
                                           UniformCharge{"0 200 40000 15 5 10 20 200 4 0.1 0 0.1",
                                                         tssim::PortShape::kPipe, true},
                                           UniformCharge{"1 200 40000 15 5 10 36 200 4 0.1 2 0.36",
                                                         tssim::PortShape::kWeir, true},
                                           UniformCharge{"1 200 40000 15 5 10 72 200 4 0.05 1 0.36",
                                                         tssim::PortShape::kWeir, true},
                                           UniformCharge{"0 200 40000 40 70 55 36 200 4 0.2 0 0.36",
                                                         tssim::PortShape::kPipe, false},
                                           UniformCharge{"1 200 40000 40 70 55 36 200 4 0.1 2 0.36",
                                                         tssim::PortShape::kWeir, false}));

TEST_P(AChargeOfAUniformTank, GivesTheConservingModelsFigures) {
  // The entering water at the end buoyancy keeps it at.
  const tssim::Case c = tssim::readCase(GetParam().caseText).values;
  const bool fromBottom = GetParam().fromBottom;
  tssim::RunOptions options;
  options.model = tssim::Model::kConserving;
  const tssim::RunResult model = tssim::run(c, options);
  ASSERT_TRUE(model.completed());
  for (tssim::InletMixing mixing :
       {tssim::InletMixing::kPenetration, tssim::InletMixing::kGrowing}) {
    SCOPED_TRACE(mixing == tssim::InletMixing::kGrowing ? "growing" : "penetration");
    const double flow = fromBottom ? -c.flowRate : c.flowRate;
    tssim::Operation op = charge(200, flow, 0, 3 * 200.0 / c.flowRate);
    const tssim::OperationPort inlet{"", 0, GetParam().shape, c.inletSize, c.weirWidth};
    op.ports = {{"top", 4, tssim::PortShape::kPipe, 0.2, 0},
                {"bottom", 0, tssim::PortShape::kPipe, 0.2, 0}};
    op.ports[fromBottom ? 1 : 0] = inlet;
    op.ports[0].name = "top";
    op.ports[0].height = 4;
    op.ports[1].name = "bottom";
    op.schedule.front().inletTemp = {c.inletTemp, c.inletTemp};
    op.tank.initialTemp = c.initialTemp;
    op.tank.ambientTemp = c.initialTemp;
    op.tank.diffusivity = c.diffusivity;
    op.supplyLimitTemp = c.supplyLimitTemp;
    op.stepSeconds = 6;
    op.mixing = mixing;
    const tssim::OperationRun run = tssim::operate(op);
    ASSERT_FALSE(run.result.refusal);
    const tssim::OperationPeriod& p = run.result.periods.front();
    ASSERT_TRUE(p.qs && p.etas);
    const double bound = 0.01;
    EXPECT_NEAR(*p.qs, model.figures.Qs, bound);
    EXPECT_NEAR(*p.etas, model.figures.Etas, bound);
    EXPECT_NEAR(*p.limitH / (200.0 / c.flowRate),
                static_cast<double>(model.limitStep) / c.stepCount, bound);
  }
}

// A stable step beyond the jet's reach stands however long the flow: a
// chilled store charged from the bottom by a strong pipe (its reach against
// the tank's water some 1.1 m) with its thermocline 2 m up, for 0.4 of a
// turnover. The zone mixes only water of the inflow's own temperature, so
// the profile is the one without a zone. With the thermocline 0.6 m up,
// within the reach, the jet does mix it.
TEST(Operation, AStepBeyondTheJetsReachStandsHoweverLongTheFlow) {
  const auto lastProfile = [](int coldCells, tssim::InletMixing mixing) {
    tssim::Operation op = charge(200, -36, 0, 0.4 * 200 / 36);
    op.ports = {{"top", 4, tssim::PortShape::kPipe, 0.2, 0},
                {"bottom", 0, tssim::PortShape::kPipe, 0.2, 0}};
    op.schedule.front().inletTemp = {5, 5};
    for (int j = 0; j < 200; ++j) op.tank.initialProfile.push_back(j < 200 - coldCells ? 15 : 5);
    op.tank.ambientTemp = 10;
    op.tank.diffusivity = 0.01;
    op.mixing = mixing;
    const tssim::OperationRun run = tssim::operate(op);
    EXPECT_FALSE(run.result.refusal);
    return run.samples.back().profile;
  };
  const auto largestDifference = [&](int coldCells) {
    const std::vector<double> zone = lastProfile(coldCells, tssim::InletMixing::kPenetration);
    const std::vector<double> none = lastProfile(coldCells, tssim::InletMixing::kNone);
    double worst = 0;
    for (size_t j = 0; j < zone.size(); ++j) worst = std::max(worst, std::fabs(zone[j] - none[j]));
    return worst;
  };
  EXPECT_LT(largestDifference(100), 0.01);  // 2 m up
  EXPECT_GT(largestDifference(30), 1);      // 0.6 m up
}

// The usable energy of a case, Etas times its capacity, is what the same
// charge of a uniform tank stores before its outlet passes the limit: a
// chilled store charged from its cold end (the bottom), a hot one from its
// warm end (the top), no loss.
TEST(Operation, UsableEnergyIsWhatAChargeStoresBeforeTheLimit) {
  struct Store {
    const char* name;
    const char* caseLine;  // T0, Tin and the limit in the case's order
    double t0, tin, limit;
    bool fromBottom;
  };
  for (const Store& s :
       {Store{"chilled", "0 200 40000 15 5 10 36 200 4 0.2 0 0.36", 15, 5, 10, true},
        Store{"hot", "0 200 40000 40 70 55 36 200 4 0.2 0 0.36", 40, 70, 55, false}}) {
    SCOPED_TRACE(s.name);
    const tssim::Case c = tssim::readCase(s.caseLine).values;
    tssim::RunOptions options;
    options.model = tssim::Model::kConserving;
    const tssim::RunResult model = tssim::run(c, options);
    ASSERT_TRUE(model.completed() && model.limitStep > 0);
    const tssim::DesignFigures design = tssim::designFiguresOf(
        c, static_cast<double>(model.figures.Etas), std::nullopt, std::nullopt);
    ASSERT_TRUE(design.usableEnergyKWh);
    const double capacity = tssim::capacityKWh(c);
    EXPECT_NEAR(*design.usableEnergyKWh, model.figures.Etas * capacity, 1e-9 * capacity);
    // The charge, run once to find when its outlet passes the limit and again
    // to stop there.
    const auto chargeFor = [&](double hours) {
      tssim::Operation op = charge(200, s.fromBottom ? -36 : 36, 0, hours);
      op.ports = {{"top", 4, tssim::PortShape::kPipe, 0.2, 0},
                  {"bottom", 0, tssim::PortShape::kPipe, 0.2, 0}};
      op.schedule.front().inletTemp = {s.tin, s.tin};
      op.tank.initialTemp = s.t0;
      op.tank.diffusivity = 0.36;
      op.tank.ambientTemp = s.t0;
      op.supplyLimitTemp = s.limit;
      op.stepSeconds = 6;
      op.mixing = tssim::InletMixing::kGrowing;  // the conserving model's zone
      return tssim::operate(op);
    };
    const tssim::OperationRun toFind = chargeFor(3 * 200.0 / 36);
    ASSERT_FALSE(toFind.result.refusal);
    ASSERT_TRUE(toFind.result.periods.front().limitH);
    const tssim::OperationRun toLimit = chargeFor(*toFind.result.periods.front().limitH);
    ASSERT_FALSE(toLimit.result.refusal);
    const double stored = std::fabs(toLimit.result.ledger.contentChangeKWh);
    EXPECT_NEAR(*design.usableEnergyKWh, stored, 0.01 * capacity);
    // Qs times the capacity, what the column once held, is well beyond it.
    EXPECT_GT(model.figures.Qs * capacity - stored, 0.05 * capacity);
  }
}

// Charges, discharges and standing, changing inlet temperatures, heat loss:
// the ledger closes to 1e-9 of its largest term, no temperature leaves the
// range of the initial, inlet and ambient ones, none is NaN.
TEST(Operation, RandomSchedulesKeepTheirHeatAndTheirBounds) {
  std::mt19937 random(20270101);
  const auto pick = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  for (int k = 0; k < 12; ++k) {
    tssim::Operation op = idleTank(k % 2 ? 30 : 100, 1);
    op.tank.initialTemp = pick(5, 15);
    op.tank.ambientTemp = pick(15, 30);
    op.tank.sideLoss = pick(0, 2);
    op.tank.topLoss = pick(0, 2);
    op.tank.diffusivity = pick(0, 0.5);
    op.outputSeconds = 900;
    double lo = std::min(op.tank.initialTemp, op.tank.ambientTemp);
    double hi = std::max(op.tank.initialTemp, op.tank.ambientTemp);
    op.schedule.clear();
    double t = 0;
    for (int r = 0; r < 40; ++r) {
      const int kind = static_cast<int>(random() % 3);
      const double q = kind == 0 ? 0 : pick(5, 80) * (kind == 1 ? 1 : -1);
      const double inlet = pick(4, 16);
      lo = std::min(lo, inlet);
      hi = std::max(hi, inlet);
      op.schedule.push_back({t, {q, -q}, {q > 0 ? inlet : 0, q < 0 ? inlet : 0}});
      t += pick(0.2, 3);
    }
    op.schedule.push_back({t, {0, 0}, {0, 0}});
    const tssim::OperationRun run = tssim::operate(op);
    ASSERT_FALSE(run.result.refusal) << *run.result.refusal;
    const tssim::OperationLedger& l = run.result.ledger;
    const double largest = std::max({std::fabs(l.energyInKWh), std::fabs(l.energyOutKWh),
                                     std::fabs(l.lossKWh), std::fabs(l.contentChangeKWh)});
    EXPECT_LE(std::fabs(l.residualKWh()), 1e-9 * largest) << k;
    for (const tssim::OperationSample& s : run.samples) {
      for (double v : s.profile) {
        ASSERT_TRUE(std::isfinite(v));
        EXPECT_GE(v, lo - 1e-9) << k;
        EXPECT_LE(v, hi + 1e-9) << k;
      }
      if (s.mix) {
        EXPECT_GE(*s.mix, 0) << k;
        EXPECT_LE(*s.mix, 1) << k;
      }
    }
  }
}

// A port between the ends: warm water let in at mid-height rises past the
// water above it to the top (buoyancy), the tank stays full, the heat is
// kept.
TEST(Operation, WaterEnteringBetweenTheEndsFindsItsLevel) {
  tssim::Operation op = idleTank(40, 3);
  op.ports.push_back({"middle", 2, tssim::PortShape::kPipe, 0.1, 0});
  for (int j = 0; j < 40; ++j) op.tank.initialProfile.push_back(j < 20 ? 15.0 : 5.0);
  op.outputSeconds = 600;
  // In at the middle at 25 °C, out at the bottom; then in at the top, out
  // at the middle.
  op.schedule = {
      {0, {0, -20, 20}, {0, 0, 25}}, {2, {10, 0, -10}, {12, 0, 0}}, {3, {0, 0, 0}, {0, 0, 0}}};
  const tssim::OperationRun run = tssim::operate(op);
  ASSERT_FALSE(run.result.refusal) << *run.result.refusal;
  const tssim::OperationSample& early = run.samples[1];  // after ten minutes
  EXPECT_GT(early.topTemp, 15.5);                        // risen to the top
  EXPECT_NEAR(early.profile[19], 15.0, 0.5);             // not left at its own level
  const tssim::OperationLedger& l = run.result.ledger;
  EXPECT_LE(std::fabs(l.residualKWh()), 1e-9 * std::fabs(l.energyInKWh));
  for (const tssim::OperationSample& s : run.samples) {
    for (double t : s.profile) {
      EXPECT_GE(t, 5 - 1e-9);
      EXPECT_LE(t, 25 + 1e-9);
    }
  }
  // Both rows let water in above where it leaves: one period, downward.
  ASSERT_EQ(run.result.periods.size(), 1u);
  EXPECT_EQ(run.result.periods[0].direction, 1);
}

TEST(Operation, WhatCannotRunIsRefusedWithItsReason) {
  const auto refusalOf = [](tssim::Operation op) {
    return tssim::operate(op).result.refusal.value_or("");
  };
  tssim::Operation back = charge(20, 36, 15, 2);
  back.schedule.insert(back.schedule.begin() + 1, {1, {0, 0}, {0, 0}});
  back.schedule[2].timeH = 0.5;
  EXPECT_NE(refusalOf(back).find("does not go forward"), std::string::npos) << refusalOf(back);
  tssim::Operation unbalanced = charge(20, 36, 15, 2);
  unbalanced.schedule[0].flow = {36, -30};
  EXPECT_NE(refusalOf(unbalanced).find("do not balance"), std::string::npos);
  tssim::Operation flood = charge(20, 1e6, 15, 2);
  EXPECT_NE(refusalOf(flood).find("passes the whole tank within one step"), std::string::npos);
}

// A port at mid-height letting in water of the layer above it, out at the
// top: the water joins its own layer, the cells below the port, where
// nothing flows, keep their temperature.
TEST(Operation, APortBetweenTheEndsLeavesTheCellsWhereNothingFlows) {
  tssim::Operation op = idleTank(40, 2);
  op.ports = {{"top", 4, tssim::PortShape::kPipe, 0.2, 0},
              {"middle", 2, tssim::PortShape::kPipe, 0.1, 0}};
  for (int j = 0; j < 40; ++j) op.tank.initialProfile.push_back(j < 20 ? 15.0 : 10.0);
  op.schedule = {{0, {-20, 20}, {0, 15}}, {2, {0, 0}, {0, 0}}};
  op.outputSeconds = 300;
  const tssim::OperationRun run = tssim::operate(op);
  ASSERT_FALSE(run.result.refusal) << *run.result.refusal;
  for (const tssim::OperationSample& s : run.samples) {
    for (int j = 0; j < 40; ++j) {
      EXPECT_NEAR(s.profile[static_cast<size_t>(j)], j < 20 ? 15.0 : 10.0, 1e-9) << j;
    }
  }
}

// The energy-to-temperature inverse of a whole column, without a search,
// is the closed form's to the bit in every degree of the table and beyond.
TEST(Operation, TheColumnsInverseIsTheClosedFormInEveryDegree) {
  const tssim::operation::WaterTable& w = tssim::operation::WaterTable::get();
  std::vector<double> energies;
  for (int d = -25; d <= 125; ++d) {
    const double e0 = w.energy(d), e1 = w.energy(d + 1);
    energies.push_back(e0);
    energies.push_back(std::nextafter(e0, -1e300));
    energies.push_back(std::nextafter(e0, 1e300));
    for (int k = 1; k < 16; ++k) energies.push_back(e0 + (e1 - e0) * k / 16);
  }
  std::vector<double> t(energies.size()), c(energies.size());
  w.temperatures(energies.data(), t.data(), c.data(), energies.size());
  for (size_t k = 0; k < energies.size(); ++k) {
    const double exact = w.temperature(energies[k]);
    EXPECT_EQ(t[k], exact) << energies[k];
    EXPECT_NEAR(c[k], w.rhoC(exact), 1e-12 * c[k]) << energies[k];
  }
  // With each cell's degree kept from the last call: the same bits whether
  // the cell's energy is still within it, has moved to another or is new.
  tssim::operation::DegreeCache cache;
  cache.resize(energies.size());
  std::vector<double> reversed(energies.rbegin(), energies.rend());
  for (const std::vector<double>* e : {&energies, &energies, &reversed, &energies}) {
    std::vector<double> tc(e->size()), cc(e->size());
    EXPECT_FALSE(w.temperatures(e->data(), tc.data(), cc.data(), e->size(), cache, -1e300, 1e300));
    for (size_t k = 0; k < e->size(); ++k) {
      const size_t at = e == &reversed ? e->size() - 1 - k : k;
      EXPECT_EQ(tc[k], t[at]) << (*e)[k];
      EXPECT_EQ(cc[k], c[at]) << (*e)[k];
    }
  }
}

// The deprecated form of the stop, kept for callers of earlier versions: a
// stop asked for at a chosen moment ends the run there; it is asked before
// the first step and every 1000 steps.
TEST(Operation, AStopAskedForEndsTheRunWithinAThousandSteps) {
  tssim::Operation op = charge(20, 10, 15, 100);  // 6000 one-minute steps
  int asked = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const tssim::OperationResult r = tssim::operate(
      op, [](const tssim::OperationSample&) {}, [&] { return ++asked == 3; });
#pragma GCC diagnostic pop
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(r.ledger.steps, 2000);
  EXPECT_LT(std::fabs(r.ledger.residualKWh()), 1e-9 * std::fabs(r.ledger.energyInKWh));
}

// Values outside what a tank can be are refused with their range, and a run
// that would take more than 1e9 steps or samples with its figure.
TEST(Operation, ImplausibleValuesAreRefusedWithTheirRange) {
  const auto refusal = [](const std::function<void(tssim::Operation&)>& set) {
    tssim::Operation op = charge(20, 36, 15, 2);
    set(op);
    return tssim::operate(op).result.refusal.value_or("");
  };
  struct Case {
    std::function<void(tssim::Operation&)> set;
    const char* told;
  };
  const std::vector<Case> cases = {
      {[](tssim::Operation& o) { o.tank.diffusivity = 1e300; }, "diffusivity must be from 0 to 10"},
      {[](tssim::Operation& o) { o.tank.sideLoss = 1e16; },
       "loss coefficient must be from 0 to 100"},
      {[](tssim::Operation& o) { o.tank.depth = 1e-9; }, "water depth must be from 0.1"},
      {[](tssim::Operation& o) { o.supplyLimitTemp = std::nan(""); }, "supply limit"},
      {[](tssim::Operation& o) { o.schedule.back().timeH = 1e300; }, "samples"},
      {[](tssim::Operation& o) {
         o.stepSeconds = 1e-3;
         o.outputSeconds = 1e6;
         o.schedule.back().timeH = 1e6;
       },
       "3.6e+12 steps"},
  };
  for (const Case& c : cases) {
    const std::string told = refusal(c.set);
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
  }
}

// The inlet's numbers of a period against water's published properties: a
// 0.2 m pipe letting 36 m³/h of 15 °C water into a 5 °C tank, u = 0.3183 m/s;
// ρ 999.967 and 999.103 kg/m³ at 5 and 15 °C, ν 1.1386e-6 m²/s at 15 °C
// (IAPWS): Fr = u / sqrt(g d Δρ/ρ) = 7.73, Re = u d / ν = 55 900.
TEST(Operation, APeriodsInletNumbersAreThePortsFroudeAndReynolds) {
  tssim::Operation op = charge(50, 36, 15, 1);
  op.tank.initialTemp = 5;
  const tssim::OperationResult r = tssim::operate(op, [](const tssim::OperationSample&) {});
  ASSERT_FALSE(r.refusal);
  const tssim::OperationPeriod& p = r.periods.front();
  ASSERT_TRUE(p.froude && p.reynolds);
  const double u = 36 / 3600.0 / (kPi * 0.01);
  const double froude = u / std::sqrt(9.81 * 0.2 * (999.967 - 999.103) / 999.967);
  EXPECT_NEAR(*p.froude / froude, 1, 0.01);
  EXPECT_NEAR(*p.reynolds / (u * 0.2 / 1.1386e-6), 1, 0.03);
  EXPECT_FALSE(r.periods.size() > 1 && r.periods[1].froude);  // standing: none
}

// The advection's step is second order in time: a smooth profile carried
// half a tank at fixed cells, against the same cells at a step 16 times
// shorter than the longest (no sub-steps: the Courant number is 0.4 at most).
TEST(Operation, TheAdvectionIsSecondOrderInTime) {
  const auto profileAt = [](double step) {
    tssim::Operation op = idleTank(100, 8);
    for (int j = 0; j < 100; ++j) {
      op.tank.initialProfile.push_back(12.5 + 2.5 * std::cos(kPi * (j + 0.5) / 100));
    }
    op.schedule = {{0, {12, -12}, {15, 0}}, {8, {0, 0}, {0, 0}}};
    op.mixing = tssim::InletMixing::kNone;
    op.stepSeconds = step;
    return tssim::operate(op).samples.back().profile;
  };
  const std::vector<double> reference = profileAt(15);
  std::vector<double> errors;
  for (double step : {240.0, 120.0, 60.0}) {
    const std::vector<double> t = profileAt(step);
    double squares = 0;
    for (size_t j = 0; j < t.size(); ++j) squares += std::pow(t[j] - reference[j], 2);
    errors.push_back(std::sqrt(squares / static_cast<double>(t.size())));
  }
  for (size_t k = 0; k + 1 < errors.size(); ++k) {
    const double order = std::log2(errors[k] / errors[k + 1]);
    std::printf("step %.0f -> %.0f s: RMS %.3e -> %.3e K, order %.2f\n", 240.0 / (1 << k),
                120.0 / (1 << k), errors[k], errors[k + 1], order);
    EXPECT_GT(order, 1.8);
  }
}

// Values at the ends of their ranges together (a 0.1 m column of 1000 cells
// at -9 °C under 100 W/(m² K) from a 109 °C ambient, an hour's step): where
// the state leaves the span of its initial, inlet and ambient temperatures
// the run stops there with the reason, its ledger closed to that step.
TEST(Operation, ARunWhoseStateLeavesItsSpanStopsWithTheReason) {
  tssim::Operation op = idleTank(1000, 24 * 30);
  op.tank = {0.01, 0.1, 1000, 10, -9, {}, 100, 100, 100, 109};
  op.ports = {{"top", 0.1, tssim::PortShape::kPipe, 0.01, 0},
              {"bottom", 0, tssim::PortShape::kPipe, 0.01, 0}};
  op.stepSeconds = 3600;
  op.outputSeconds = 86400;
  ASSERT_FALSE(tssim::refusalOf(op));
  int64_t samples = 0;
  const tssim::OperationResult r =
      tssim::operate(op, [&](const tssim::OperationSample&) { ++samples; });
  ASSERT_TRUE(r.failure);
  EXPECT_NE(r.failure->find("outside the span of the initial, inlet and ambient temperatures (-9 "
                            "to 109 °C)"),
            std::string::npos)
      << *r.failure;
  EXPECT_LT(r.ledger.steps, 24 * 30);
  EXPECT_LT(std::fabs(r.ledger.residualKWh()), 1e-9 * std::fabs(r.ledger.lossKWh));
}

// A front with an effective diffusivity after a 5 m plug: the 0.1-0.9
// thickness against the exact column's (its profile at the cells' centres,
// measured alike), whatever the step: the advection's second-order step
// leaves no step-dependent diffusion.
void frontAgainstTheExactColumn(int nodes) {
  const double K = 0.01, u = 1, hours = 5, H = 10;
  std::vector<double> exact(static_cast<size_t>(nodes));
  for (int j = 0; j < nodes; ++j) {
    const double x = (j + 0.5) * H / nodes, s = 2 * std::sqrt(K * hours);
    // The plug's erfc front (Ogata and Banks' second term is below 1e-200).
    exact[static_cast<size_t>(j)] = 10 + 0.5 * std::erfc((x - u * hours) / s);
  }
  const double width = tssim::operation::thermoclineThickness(exact, H / nodes);
  for (double step : {15.0, 30.0, 60.0, 120.0, 240.0}) {
    tssim::Operation op = charge(nodes, 10, 11, hours);
    op.tank.volume = 100;
    op.tank.depth = H;
    op.tank.initialTemp = 10;
    op.tank.diffusivity = K;
    op.mixing = tssim::InletMixing::kNone;
    op.stepSeconds = step;
    const tssim::OperationRun run = tssim::operate(op);
    ASSERT_FALSE(run.result.refusal) << *run.result.refusal;
    const double w = run.samples.back().thermoclineM;
    std::printf("N %d, step %.0f s: thickness %.4f m, exact %.4f m\n", nodes, step, w, width);
    EXPECT_NEAR(w / width, 1, 0.03) << nodes << " cells, step " << step;
  }
}

TEST(Operation, AFrontsThicknessIsTheExactColumnsAtEveryStep) {
  frontAgainstTheExactColumn(100);
}

std::vector<double> dischargeFigures(const tssim::Operation& op) {
  const tssim::OperationResult r = tssim::operate(op, [](const tssim::OperationSample&) {});
  EXPECT_FALSE(r.refusal || r.failure);
  std::vector<double> figures;
  for (const tssim::OperationPeriod& p : r.periods) {
    if (p.direction <= 0) continue;
    EXPECT_TRUE(p.limitH && p.cycleFigureOfMerit);
    figures.push_back(p.cycleFigureOfMerit.value_or(0));
    EXPECT_LE(p.qs.value_or(0), 1);
    EXPECT_LE(p.etas.value_or(0), 1);
  }
  return figures;
}

TEST(Operation, AWeekOfCyclesSettlesAndConverges) {
  const std::vector<double> good = dischargeFigures(tssim::testing::weekOfCycles(100, false));
  const std::vector<double> poor = dischargeFigures(tssim::testing::weekOfCycles(100, true));
  ASSERT_EQ(good.size(), 7u);
  ASSERT_EQ(poor.size(), 7u);
  for (size_t d = 2; d < 7; ++d) {
    EXPECT_NEAR(good[d], good[d - 1], 0.01) << d;  // no day-to-day alternation
    EXPECT_NEAR(poor[d], poor[d - 1], 0.01) << d;
    EXPECT_GT(good[d], 0.85);
    EXPECT_LT(good[d], 0.98);
    EXPECT_LT(poor[d], good[d] - 0.1);
  }
  // With the cells: the differences shrink at each doubling, the diffuser's
  // and the pipe's; the pipe's without a diffusivity too, where the lid's
  // loss leaves the top cell warmer the thinner it is.
  struct Grid {
    bool pipe;
    double diffusivity;
  };
  for (const Grid g : {Grid{false, 0.005}, Grid{true, 0.005}, Grid{true, 0}}) {
    std::vector<double> day3;
    for (int nodes : {50, 100, 200, 400}) {
      const tssim::Operation week = tssim::testing::weekOfCycles(nodes, g.pipe, g.diffusivity);
      day3.push_back(dischargeFigures(week)[2]);
    }
    for (size_t k = 2; k < day3.size(); ++k) {
      EXPECT_LT(std::fabs(day3[k] - day3[k - 1]), std::fabs(day3[k - 1] - day3[k - 2]))
          << (g.pipe ? "pipe " : "diffuser ") << g.diffusivity << " " << k;
    }
  }
}

// Tanks left all but uniform by standing with loss, chilled and hot: the MIX
// number within [0, 1] or empty at every sample.
TEST(Operation, TheMixNumberStaysWithinItsRange) {
  std::mt19937 random(45);
  const auto pick = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  for (int k = 0; k < 10; ++k) {
    tssim::Operation op = idleTank(50, 1);
    const bool hot = k % 2 == 1;
    op.tank.initialTemp = hot ? pick(50, 80) : pick(5, 12);
    op.tank.ambientTemp = pick(15, 30);
    op.tank.sideLoss = pick(0.1, 2);
    op.tank.topLoss = pick(0, 2);
    op.tank.bottomLoss = pick(0, 2);
    op.outputSeconds = 600;
    op.schedule.clear();
    double t = 0;
    for (int r = 0; r < 12; ++r) {
      const int kind = static_cast<int>(random() % 3);
      const double q = kind == 0 ? 0 : pick(5, 40) * (kind == 1 ? 1 : -1);
      const double inlet = op.tank.initialTemp + pick(-0.001, 0.001);
      op.schedule.push_back({t, {q, -q}, {q > 0 ? inlet : 0, q < 0 ? inlet : 0}});
      t += kind == 0 ? pick(6, 30) : pick(0.1, 1);
    }
    op.schedule.push_back({t, {0, 0}, {0, 0}});
    const tssim::OperationRun run = tssim::operate(op);
    ASSERT_FALSE(run.result.refusal || run.result.failure);
    for (const tssim::OperationSample& s : run.samples) {
      if (!s.mix) continue;
      EXPECT_GE(*s.mix, 0) << k;
      EXPECT_LE(*s.mix, 1) << k;
    }
  }
}

// Rows made as they are asked for: a day of charges and discharges, every
// row new on each pass, and a bad row at the end.
class MadeRows final : public tssim::ScheduleSource {
 public:
  MadeRows(int rows, bool badLast) : rows_(rows), badLast_(badLast) {}
  void rewind() override {
    at_ = 0;
    ++passes;
  }
  bool next(tssim::ScheduleRow& row) override {
    if (at_ > rows_) return false;
    const double q = at_ == rows_ ? 0 : (at_ % 3 == 0 ? 40.0 : at_ % 3 == 1 ? -25.0 : 0.0);
    row = {at_ * 0.25, {q, -q}, {q > 0 ? 8.0 : 0.0, q < 0 ? 14.0 : 0.0}};
    if (badLast_ && at_ == rows_) row.flow = {1, 0};
    ++at_;
    return true;
  }
  int passes = 0;

 private:
  int rows_, at_ = 0;
  bool badLast_;
};

TEST(Operation, ASourceOfRowsRunsAsTheRowsHeldAndIsCheckedFirst) {
  MadeRows made(96, false);
  tssim::Operation held = idleTank(30, 24);
  held.outputSeconds = 900;
  held.schedule.clear();
  for (tssim::ScheduleRow r; made.next(r);) held.schedule.push_back(r);
  const tssim::OperationRun want = tssim::operate(held);
  std::vector<tssim::OperationSample> got;
  tssim::Operation empty = held;
  empty.schedule.clear();
  const tssim::OperationResult r =
      tssim::operate(empty, made, [&](const tssim::OperationSample& s) { got.push_back(s); });
  ASSERT_FALSE(r.refusal) << *r.refusal;
  EXPECT_EQ(made.passes, 2);  // checked, then run
  ASSERT_EQ(got.size(), want.samples.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].profile, want.samples[i].profile);
  EXPECT_EQ(r.periods.size(), want.result.periods.size());
  EXPECT_EQ(r.ledger.energyInKWh, want.result.ledger.energyInKWh);
  // A bad last row is refused before the first sample.
  MadeRows bad(96, true);
  size_t samples = 0;
  const tssim::OperationResult refused =
      tssim::operate(empty, bad, [&](const tssim::OperationSample&) { ++samples; });
  EXPECT_NE(refused.refusal.value_or("").find("schedule row 97"), std::string::npos);
  EXPECT_EQ(samples, 0u);
}

}  // namespace

namespace {

// A stop request set at a chosen sample ends the run within 1000 steps of
// it, with the ledger as far as it got; samples rare or every step.
TEST(Operation, AStopEndsTheRunWithinAThousandSteps) {
  struct Stop {
    double outputSeconds;
    int64_t atSample;  // the sample whose arrival sets the stop
  };
  for (const Stop& s : std::vector<Stop>{{60, 0}, {60, 500}, {3600 * 24 * 30, 0}}) {
    tssim::Operation op = charge(20, 5, 5, 24 * 30);  // 43 200 steps of 60 s
    op.outputSeconds = s.outputSeconds;
    std::atomic<bool> stop{false};
    int64_t seen = 0;
    const tssim::OperationResult r = tssim::operate(
        op, [&](const tssim::OperationSample&) { stop = stop || seen++ >= s.atSample; }, stop);
    ASSERT_FALSE(r.refusal);
    EXPECT_TRUE(r.stopped);
    const int64_t stepsBefore = s.atSample * static_cast<int64_t>(s.outputSeconds / 60);
    EXPECT_LE(r.ledger.steps, stepsBefore + 1000) << s.atSample;
    EXPECT_LT(std::fabs(r.ledger.residualKWh()), 1e-6);
  }
  // Never set: to the end.
  const tssim::Operation op = charge(20, 5, 5, 24);
  const std::atomic<bool> never{false};
  const tssim::OperationResult whole = tssim::operate(
      op, [](const tssim::OperationSample&) {}, never);
  EXPECT_FALSE(whole.stopped);
  EXPECT_EQ(whole.ledger.steps, 24 * 60);
}

}  // namespace

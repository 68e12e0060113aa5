// The plant against exact answers: a constant load served until the
// capacity runs out, full storage's energy balance, a demand limit held,
// the load identity at every step of a randomized table of plants; and the
// building's clock.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>

#include "operate/water_energy.h"
#include "tssim/tssim.h"

namespace {

// A chilled store of 1000 m³, 10 m deep, without loss or diffusion.
tssim::Plant chilledStore(int nodes, double hours, double loadKW) {
  tssim::Plant p;
  tssim::Operation& op = p.operation;
  op.tank.volume = 1000;
  op.tank.depth = 10;
  op.tank.nodes = nodes;
  op.tank.ambientTemp = 20;
  op.tank.initialTemp = 13;
  op.ports = {{"top", 10, tssim::PortShape::kPipe, 0.5, 0},
              {"bottom", 0, tssim::PortShape::kPipe, 0.5, 0}};
  op.stepSeconds = 60;
  op.outputSeconds = 600;
  p.load = {{0, loadKW, 13, {}}, {hours, 0, 13, {}}};
  p.startClockH = *tssim::clockHoursOf("2026-01-05T00:00");  // a Monday
  p.supplyLimitTemp = 8;
  p.designReturnTemp = 13;
  p.source.capacityKW = 2000;
  p.source.supplyTemp = 5;
  return p;
}

double capacityKWh(const tssim::Plant& p) {
  using tssim::operation::absoluteEnergy;
  return p.operation.tank.volume *
         (absoluteEnergy(p.designReturnTemp) - absoluteEnergy(p.source.supplyTemp)) / 3.6e6;
}

TEST(Plant, AConstantLoadIsServedUntilTheCapacityRunsOutThenTheChillerTakesIt) {
  // No zone, no diffusion: the charged tank's cold water leaves at 5 °C
  // until the 13 °C front reaches the bottom at capacity / load; from then
  // on the chiller serves. The limit's time within a cell's passage of it,
  // closer as the cells double.
  const double load = 1000;
  double previous = INFINITY;
  for (int nodes : {100, 200, 400, 800}) {
    tssim::Plant p = chilledStore(nodes, 24, load);
    p.operation.inletMixing = false;
    p.source.capacityKW = 1500;
    const tssim::PlantRun run = tssim::runPlant(p);
    ASSERT_FALSE(run.result.operation.refusal) << *run.result.operation.refusal;
    const double exactH = capacityKWh(p) / load;
    const tssim::PlantRollup& day = run.result.days.front();
    ASSERT_TRUE(day.limitClockH);
    const double limitH = *day.limitClockH - p.startClockH;
    const double passageH = (1000.0 / nodes) / (load * 1000 / (tssim::operation::absoluteEnergy(13) -
                                                               tssim::operation::absoluteEnergy(5)) *
                                                3600);
    EXPECT_NEAR(limitH, exactH, passageH) << nodes << " nodes";
    EXPECT_LT(std::fabs(limitH - exactH), previous + 1e-9) << nodes << " nodes";
    previous = std::fabs(limitH - exactH);
    // Served whole: before the limit by the tank, after it by the chiller.
    // (unmet: the step the outlet passed the limit in, at most)
    EXPECT_LT(run.result.summary.unmetKWh, load * p.operation.stepSeconds / 3600);
    EXPECT_NEAR(run.result.summary.tankKWh, capacityKWh(p), passageH * load);
    EXPECT_NEAR(run.result.summary.loadKWh, load * 24, 1e-9 * load * 24);
  }
}

TEST(Plant, FullStorageDeliversWhatWasChargedLessTheHeatGainedAndTheChangeOfWhatIsStored) {
  // Two days of an office's load, charged at night, with heat gained
  // through the walls: delivered = charged - gained - (stored at the end
  // less at the start), the return never above the design return.
  tssim::Plant p = chilledStore(100, 48, 0);
  p.operation.tank.sideLoss = 2;
  p.operation.tank.topLoss = 2;
  p.operation.tank.bottomLoss = 2;
  p.operation.tank.diffusivity = 0.005;
  // The surroundings at the design return: heat is gained, but no cell
  // warms past the temperature the stored energy is counted from (a layer
  // above it counts none, and the balance would not close).
  p.operation.tank.ambientTemp = p.designReturnTemp;
  p.initial = tssim::PlantInitial::kTank;
  p.operation.tank.initialTemp = 11;
  p.load.clear();
  for (int h = 0; h < 48; ++h) {
    const int hour = h % 24;
    p.load.push_back({static_cast<double>(h), hour >= 8 && hour < 18 ? 800.0 : 50.0,
                      hour >= 8 && hour < 18 ? 13.0 : 12.0, {}});
  }
  p.load.push_back({48, 0, 13, {}});
  p.source.capacityKW = 900;
  p.source.chargingWindows = {*tssim::parseClockWindow("22:00-07:00", nullptr)};
  double before = 0, after = 0;
  bool first = true;
  const tssim::PlantResult r = tssim::runPlant(p, [&](const tssim::PlantSample& s) {
    (first ? before : after) = s.storedKWh;
    first = false;
  });
  ASSERT_FALSE(r.operation.refusal) << *r.operation.refusal;
  const tssim::PlantSummary& s = r.summary;
  EXPECT_GT(s.chargedKWh, 1000);
  EXPECT_GT(s.lossKWh, 0);  // gained by the chilled store: positive
  const double balance = s.chargedKWh - s.lossKWh - (after - before);
  EXPECT_NEAR(s.tankKWh, balance, 1e-9 * s.chargedKWh);
  // And the days hold the run's sums.
  double tank = 0, charged = 0, load = 0;
  for (const tssim::PlantRollup& d : r.days) {
    tank += d.tankKWh;
    charged += d.chargedKWh;
    load += d.loadKWh;
  }
  EXPECT_EQ(r.days.size(), 2U);
  EXPECT_NEAR(tank, s.tankKWh, 1e-9 * s.tankKWh);
  EXPECT_NEAR(charged, s.chargedKWh, 1e-9 * s.chargedKWh);
  EXPECT_NEAR(load, s.loadKWh, 1e-9 * s.loadKWh);
}

// A random plant: a load that swings, any strategy, windows, a limit.
tssim::Plant randomPlant(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  tssim::Plant p = chilledStore(20 + static_cast<int>(u(rng) * 60), 72, 0);
  const bool hot = u(rng) < 0.3;
  p.operation.tank.sideLoss = u(rng) * 3;
  p.operation.tank.diffusivity = u(rng) * 0.01;
  p.operation.inletMixing = u(rng) < 0.5;
  p.strategy = static_cast<tssim::PlantStrategy>(static_cast<int>(u(rng) * 4) % 4);
  p.initial = static_cast<tssim::PlantInitial>(static_cast<int>(u(rng) * 3) % 3);
  p.operation.stepSeconds = 30 + u(rng) * 150;
  // Half the plants sampled every step: the identity of each step itself.
  p.operation.outputSeconds =
      u(rng) < 0.5 ? p.operation.stepSeconds : 300 + std::floor(u(rng) * 10) * 300;
  if (hot) {
    p.source.supplyTemp = 70;
    p.designReturnTemp = 40;
    p.supplyLimitTemp = 60;
    p.operation.tank.initialTemp = 45;
  }
  p.source.capacityKW = 300 + u(rng) * 1200;
  if (u(rng) < 0.5) p.maxFlowRate = 50 + u(rng) * 300;
  p.source.chargingWindows = {*tssim::parseClockWindow("22:00-06:00", nullptr)};
  p.source.limitKW = u(rng) * 400;
  p.source.peakWindows = {*tssim::parseClockWindow("Mon-Fri 12:00-18:00", nullptr)};
  p.source.cop = 3 + u(rng) * 3;
  p.load.clear();
  double t = 0;
  while (t < 72) {
    const double ret = hot ? 35 + u(rng) * 8 : 11 + u(rng) * 4;
    p.load.push_back({t, u(rng) < 0.2 ? 0.0 : u(rng) * 2000, ret, 10 + u(rng) * 20});
    t += 0.25 + u(rng) * 2;
  }
  p.load.push_back({t, 0, hot ? 40.0 : 13.0, {}});
  return p;
}

TEST(Plant, TheLoadIsTheTankAndTheChillerAndTheUnmetLessTheSurplusAtEveryStep) {
  std::mt19937_64 rng(46);
  for (int k = 0; k < 24; ++k) {
    tssim::Plant p = randomPlant(rng);
    const tssim::PlantRun run = tssim::runPlant(p);
    ASSERT_FALSE(run.result.operation.refusal) << k << ": " << *run.result.operation.refusal;
    ASSERT_GT(run.samples.size(), 10U);
    for (const tssim::PlantSample& s : run.samples) {
      const double sides = s.tankKW + s.sourceKW + s.unmetKW - s.surplusKW;
      ASSERT_NEAR(s.loadKW, sides, 1e-9 * std::max(1.0, s.loadKW + std::fabs(s.tankKW)))
          << "plant " << k << " at " << s.tank.timeH << " h";
      ASSERT_GE(s.unmetKW, 0);
      ASSERT_GE(s.surplusKW, 0);
      ASSERT_LE(s.sourceKW, p.source.capacityKW * (1 + 1e-9)) << "plant " << k;
      ASSERT_GE(s.stateOfCharge, 0);
    }
    const tssim::PlantSummary& sum = run.result.summary;
    const auto& l = run.result.operation.ledger;
    EXPECT_NEAR(l.residualKWh(), 0, 1e-9 * (std::fabs(l.energyInKWh) + std::fabs(l.energyOutKWh) + 1));
    EXPECT_LE(sum.peakSourceKW, p.source.capacityKW * (1 + 1e-9));
    // A demand limit is never passed within its windows: every day's
    // demand intervals in the peak windows held under it.
    if (p.strategy == tssim::PlantStrategy::kDemandLimit) {
      for (const tssim::PlantSample& s : run.samples) {
        const double start = s.clockH - p.operation.outputSeconds / 3600;
        // A sample's interval wholly inside a peak window.
        if (tssim::inWindows(p.source.peakWindows, start + 1e-9) &&
            tssim::inWindows(p.source.peakWindows, s.clockH - 1e-9)) {
          ASSERT_LE(s.sourceKW, *p.source.limitKW * (1 + 1e-9) + 1e-9) << "plant " << k;
        }
      }
    }
    double load = 0, tank = 0, unmet = 0;
    for (const tssim::PlantRollup& m : run.result.months) {
      load += m.loadKWh;
      tank += m.tankKWh;
      unmet += m.unmetKWh;
    }
    EXPECT_NEAR(load, sum.loadKWh, 1e-9 * (1 + sum.loadKWh));
    EXPECT_NEAR(tank, sum.tankKWh, 1e-9 * (1 + sum.tankKWh));
    EXPECT_NEAR(unmet, sum.unmetKWh, 1e-9 * (1 + sum.unmetKWh));
    // A day with unmet kWh has unmet hours, and only such a day.
    for (const tssim::PlantRollup& d : run.result.days) {
      EXPECT_EQ(d.unmetKWh > 0, d.unmetHours > 0) << "plant " << k << " day " << d.clockH;
    }
  }
}

TEST(Plant, ADemandLimitIsNeverPassedAndTheTankCarriesThePeak) {
  tssim::Plant p = chilledStore(100, 24 * 7, 0);
  p.strategy = tssim::PlantStrategy::kDemandLimit;
  p.source.capacityKW = 1200;
  p.source.limitKW = 300;
  p.source.peakWindows = {*tssim::parseClockWindow("Mon-Fri 12:00-18:00", nullptr)};
  p.source.chargingWindows = {*tssim::parseClockWindow("22:00-06:00", nullptr)};
  p.load.clear();
  for (int h = 0; h < 24 * 7; ++h) {
    const int hour = h % 24;
    p.load.push_back({static_cast<double>(h), hour >= 9 && hour < 19 ? 900.0 : 100.0, 13, {}});
  }
  p.load.push_back({24 * 7, 0, 13, {}});
  const tssim::PlantRun run = tssim::runPlant(p);
  ASSERT_FALSE(run.result.operation.refusal) << *run.result.operation.refusal;
  int inside = 0;
  for (const tssim::PlantSample& s : run.samples) {
    const double start = s.clockH - 600.0 / 3600;
    if (tssim::inWindows(p.source.peakWindows, start + 1e-9) &&
        tssim::inWindows(p.source.peakWindows, s.clockH - 1e-9)) {
      ++inside;
      EXPECT_LE(s.sourceKW, 300 * (1 + 1e-12));
    }
  }
  EXPECT_GT(inside, 100);
  // The tank carries the peak: nothing unmet, to the bit.
  EXPECT_EQ(run.result.summary.unmetKWh, 0);
  EXPECT_EQ(run.result.summary.unmetHours, 0);
}

TEST(Plant, TheAmbientOfTheLoadFileIsTheOneTheTankLosesTo) {
  tssim::Plant p = chilledStore(20, 24, 0);
  p.operation.tank.sideLoss = 3;
  const double base = tssim::runPlant(p).result.summary.lossKWh;
  for (tssim::LoadRow& r : p.load) r.ambientTemp = 30;
  const double warmer = tssim::runPlant(p).result.summary.lossKWh;
  // Gained from 20 °C, then 30 °C, by a tank at 5 °C: in proportion to the span.
  EXPECT_GT(base, 0);
  EXPECT_NEAR(warmer / base, 25.0 / 15.0, 0.01);
}

TEST(Plant, APeriodicStartRepeatsTheFirstDayUntilItHoldsStill) {
  tssim::Plant p = chilledStore(50, 48, 0);
  p.initial = tssim::PlantInitial::kPeriodic;
  p.source.capacityKW = 600;
  p.source.chargingWindows = {*tssim::parseClockWindow("22:00-06:00", nullptr)};
  p.load = {{0, 100, 13, {}}, {8, 900, 13, {}}, {18, 100, 13, {}}, {24, 100, 13, {}},
            {32, 900, 13, {}}, {42, 100, 13, {}}, {48, 0, 13, {}}};
  const tssim::PlantRun run = tssim::runPlant(p);
  ASSERT_FALSE(run.result.operation.refusal) << *run.result.operation.refusal;
  EXPECT_GT(run.result.summary.spinUpDays, 1);
  // The two days alike once spun up.
  const auto& d = run.result.days;
  ASSERT_EQ(d.size(), 2U);
  EXPECT_NEAR(d[0].chargedKWh, d[1].chargedKWh, 2e-3 * capacityKWh(p));
}

// operate() with a PeriodSink: the periods as they close, none held.
TEST(OperationPeriods, GivenToASinkAreTheOnesItWouldHold) {
  tssim::Operation op;
  op.tank = {200, 4, 20, 0.001, 12, {}, 0.5, 0.5, 0, 20};
  op.ports = {{"top", 4, tssim::PortShape::kPipe, 0.2, 0},
              {"bottom", 0, tssim::PortShape::kPipe, 0.2, 0}};
  for (int k = 0; k < 40; ++k) {
    const double q = k % 3 == 0 ? 0.0 : k % 3 == 1 ? 20.0 : -20.0;
    op.schedule.push_back({0.5 * k, {q, -q}, {q > 0 ? 13.0 : 0.0, q < 0 ? 5.0 : 0.0}});
  }
  op.schedule.push_back({20, {0, 0}, {0, 0}});
  struct Held : tssim::ScheduleSource {
    const std::vector<tssim::ScheduleRow>& rows;
    size_t at = 0;
    explicit Held(const std::vector<tssim::ScheduleRow>& r) : rows(r) {}
    void rewind() override { at = 0; }
    bool next(tssim::ScheduleRow& row) override {
      if (at == rows.size()) return false;
      row = rows[at++];
      return true;
    }
  } source(op.schedule);
  const tssim::OperationRun held = tssim::operate(op);
  std::vector<tssim::OperationPeriod> given;
  const std::atomic<bool> never{false};
  const tssim::OperationResult r = tssim::operate(
      op, source, [](const tssim::OperationSample&) {}, never,
      [&](const tssim::OperationPeriod& p) { given.push_back(p); });
  EXPECT_TRUE(r.periods.empty());
  ASSERT_EQ(given.size(), held.result.periods.size());
  ASSERT_EQ(given.size(), 40u);
  for (size_t i = 0; i < given.size(); ++i) {
    EXPECT_EQ(given[i].startH, held.result.periods[i].startH);
    EXPECT_EQ(given[i].energyOutKWh, held.result.periods[i].energyOutKWh);
    EXPECT_EQ(given[i].figureOfMerit, held.result.periods[i].figureOfMerit);
  }
}

TEST(OperationPeriods, APlantsGivenToASinkAreTheOnesItWouldHold) {
  tssim::Plant p = chilledStore(30, 48, 600);
  p.source.capacityKW = 400;
  p.load.clear();
  for (int h = 0; h < 48; h += 3) p.load.push_back({static_cast<double>(h), h % 6 ? 0.0 : 900.0, 13, {}});
  p.load.push_back({48, 0, 13, {}});
  p.source.chargingWindows = {*tssim::parseClockWindow("22:00-06:00", nullptr)};
  const tssim::PlantRun held = tssim::runPlant(p);
  std::vector<tssim::OperationPeriod> given;
  const tssim::PlantResult r = tssim::runPlant(
      p, [](const tssim::PlantSample&) {},
      [&](const tssim::OperationPeriod& period) { given.push_back(period); });
  EXPECT_TRUE(r.operation.periods.empty());
  ASSERT_EQ(given.size(), held.result.operation.periods.size());
  ASSERT_GT(given.size(), 2u);
  for (size_t i = 0; i < given.size(); ++i) {
    EXPECT_EQ(given[i].endH, held.result.operation.periods[i].endH);
    EXPECT_EQ(given[i].energyInKWh, held.result.operation.periods[i].energyInKWh);
  }
  EXPECT_EQ(r.summary.tankKWh, held.result.summary.tankKWh);
}

TEST(PlantClock, WindowsDatesAndTexts) {
  const double monday = *tssim::clockHoursOf("2026-01-05T00:00");
  EXPECT_EQ(tssim::clockText(monday + 13.5), "2026-01-05T13:30");
  EXPECT_EQ(tssim::clockText(*tssim::clockHoursOf("2024-02-29T23:59:30")), "2024-02-29T23:59:30");
  EXPECT_EQ(tssim::dateText(monday - 1), "2026-01-04");
  EXPECT_EQ(tssim::monthText(monday + 24 * 27), "2026-02");
  const auto night = *tssim::parseClockWindow("Mon-Fri 22:00-06:00", nullptr);
  struct Case {
    double hour;  // from Monday 00:00
    bool in;
  } cases[] = {{2, false},  {22.5, true}, {24 + 5.9, true}, {24 + 6, false},
               {4 * 24 + 23, true},  // Friday night
               {5 * 24 + 3, true},   // its Saturday morning
               {5 * 24 + 23, false}, {6 * 24 + 3, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(tssim::inWindows({night}, monday + c.hour), c.in) << c.hour;
  }
  std::string why;
  EXPECT_FALSE(tssim::parseClockWindow("Mon-Fry 08:00-09:00", &why));
  EXPECT_NE(why.find("Mon-Fry"), std::string::npos);
  EXPECT_FALSE(tssim::parseClockWindow("8-9", &why));
  EXPECT_TRUE(tssim::parseClockWindow("Sat,Sun 00:00-24:00", nullptr));
}

}  // namespace

// A load read row by row from its start, as a file is: every pass rewinds it.
class CountedLoad final : public tssim::LoadSource {
 public:
  explicit CountedLoad(const std::vector<tssim::LoadRow>& rows) : rows_(rows) {}
  void rewind() override {
    next_ = 0;
    ++rewinds;
  }
  bool next(tssim::LoadRow& row) override {
    if (next_ >= rows_.size()) return false;
    row = rows_[next_++];
    return true;
  }
  int rewinds = 0;

 private:
  std::vector<tssim::LoadRow> rows_;
  size_t next_ = 0;
};

// The load given row by row runs the plant to the same bits as the load
// held, under the strategy that reads ahead (each day's mean) and a
// periodic start (the first day again and again); a bad last row is
// refused before the first sample.
TEST(Plant, ALoadGivenRowByRowRunsAsTheLoadHeld) {
  std::mt19937_64 rng(49);
  for (int k = 0; k < 6; ++k) {
    tssim::Plant p = randomPlant(rng);
    p.strategy = k % 2 == 0 ? tssim::PlantStrategy::kLoadLevelling : tssim::PlantStrategy::kFullStorage;
    p.initial = tssim::PlantInitial::kPeriodic;
    const tssim::PlantRun held = tssim::runPlant(p);
    CountedLoad source(p.load);
    p.load.clear();
    std::vector<tssim::PlantSample> samples;
    const std::atomic<bool> never{false};
    const tssim::PlantResult streamed = tssim::runPlant(
        p, source, [&](const tssim::PlantSample& s) { samples.push_back(s); }, {}, never);
    ASSERT_FALSE(streamed.operation.refusal) << *streamed.operation.refusal;
    EXPECT_GE(source.rewinds, 3);
    ASSERT_EQ(samples.size(), held.samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
      ASSERT_EQ(samples[i].tankKW, held.samples[i].tankKW) << "plant " << k << " sample " << i;
      ASSERT_EQ(samples[i].sourceKW, held.samples[i].sourceKW);
      ASSERT_EQ(samples[i].tank.outletTemp, held.samples[i].tank.outletTemp);
    }
    EXPECT_EQ(streamed.summary.figures(), held.result.summary.figures());
    EXPECT_EQ(streamed.summary.spinUpDays, held.result.summary.spinUpDays);
  }
  tssim::Plant p = chilledStore(20, 48, 100);
  std::vector<tssim::LoadRow> rows = p.load;
  rows.back().returnTemp = 500;
  CountedLoad bad(rows);
  int samples = 0;
  const std::atomic<bool> never{false};
  const tssim::PlantResult r =
      tssim::runPlant(p, bad, [&](const tssim::PlantSample&) { ++samples; }, {}, never);
  ASSERT_TRUE(r.operation.refusal);
  EXPECT_NE(r.operation.refusal->find("load row"), std::string::npos) << *r.operation.refusal;
  EXPECT_EQ(samples, 0);
}

namespace {

// The values at the ends of their ranges that take a schedule's run out of
// its span (operate_test.cpp: a 0.1 m column of 1000 cells at -9 °C under
// 100 W/(m² K) from a 109 °C ambient, an hour's step), as a plant's tank
// standing idle: the run stops there with the reason, its ledger closed to
// that step; and a plant's steps are the model's, as a schedule's are.
TEST(Plant, ARunWhoseStateLeavesItsSpanStopsWithTheReason) {
  tssim::Plant p = chilledStore(1000, 24 * 30, 0);
  p.operation.tank = {0.01, 0.1, 1000, 10, -9, {}, 100, 100, 100, 109};
  p.operation.ports = {{"top", 0.1, tssim::PortShape::kPipe, 0.01, 0},
                       {"bottom", 0, tssim::PortShape::kPipe, 0.01, 0}};
  p.operation.stepSeconds = 3600;
  p.operation.outputSeconds = 86400;
  p.initial = tssim::PlantInitial::kTank;
  p.source.supplyTemp = -9;
  p.supplyLimitTemp = -5;
  p.designReturnTemp = 0;
  p.load = {{0, 0, 0, {}}, {24 * 30, 0, 0, {}}};
  const tssim::PlantRun run = tssim::runPlant(p);
  ASSERT_FALSE(run.result.operation.refusal) << *run.result.operation.refusal;
  ASSERT_TRUE(run.result.operation.failure);
  EXPECT_NE(run.result.operation.failure->find(
                "a cell's temperature left -9 to 109 °C, the span of every temperature the tank "
                "starts at, takes in or loses heat to"),
            std::string::npos)
      << *run.result.operation.failure;
  const tssim::OperationLedger& l = run.result.operation.ledger;
  EXPECT_LT(l.steps, 24 * 30);
  EXPECT_LT(std::fabs(l.residualKWh()), 1e-9 * std::fabs(l.lossKWh));
}

TEST(Plant, ItsLedgerCountsTheModelsStepsAndTheAdvectionsApart) {
  // A day of a load that empties the tank in some four hours: 1440 steps of
  // a minute, the flow's Courant number above 1/2 at 400 cells, so every
  // serving step's advection takes sub-steps.
  tssim::Plant p = chilledStore(400, 24, 2500);
  const tssim::PlantResult r = tssim::runPlant(p, [](const tssim::PlantSample&) {});
  ASSERT_FALSE(r.operation.refusal) << *r.operation.refusal;
  const tssim::OperationLedger& l = r.operation.ledger;
  EXPECT_EQ(l.steps, 24 * 60);
  EXPECT_GT(l.shortenedSteps, 0);
  EXPECT_LE(l.shortenedSteps, l.steps);
  EXPECT_GT(l.advectionSubsteps, l.steps + l.shortenedSteps);
}

}  // namespace

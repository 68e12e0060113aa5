// The plant's run: each step the strategy decides what the source (the
// chiller, or the heater of a hot store) gives directly and what the tank
// carries; the column carries it, and what its flows delivered, charged and
// lost is summed by step, by demand interval, by day and month.
//
// Signs: s = +1 for a chilled store, -1 for a hot one. The tank serves
// through its supply end (the bottom of a chilled store, the top of a hot
// one) and takes the return at the other; it charges the other way. What
// the tank delivers in a step is s (E_in - E_out) of its flows: positive
// while it serves, negative while it is charged.

#include "tssim/plant.h"

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cmath>

#include "operate/column.h"
#include "operate/profile_figures.h"
#include "operate/water_energy.h"

namespace tssim {
namespace {

using operation::absoluteEnergy;
using operation::Column;

constexpr double kSecondsPerHour = 3600.0;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kJoulesPerKWh = 3.6e6;
// The tank's flow is first set from its outlet as the step begins (times
// what the last serving step's solution made of its first flow); where the
// outlet warms within the step that flow falls short of what the tank was
// asked for by about the share the outlet's ΔT changed (1e-6 a step
// without that factor, mostly under 1e-10 with it). Where it is not within
// kFlowSolved of what was asked, the step is taken again from where it
// began, its flow scaled by asked / delivered and then along the secant of
// the last two tries, at most kMostFlowSolves times. What is then left
// unmet (or over) within kCarried of the step's load is the solution's
// rounding: the load was carried, unmet and surplus are 0. Where the front
// reaches the outlet within the step, what the tank delivers bends sharply
// with its flow and the secant takes five or six tries: with three, up to
// 1e-5 of the step's load was left, told as unmet, and a store that
// carried its load by a cell's volume was told short of it.
constexpr double kFlowSolved = 1e-10;
constexpr int kMostFlowSolves = 12;
constexpr double kCarried = 1e-9;
constexpr int kMostSpinUpDays = 60;

bool plausible(double t) {
  return std::isfinite(t) && t > -10 && t < 110;
}

// A step in the ledger: model steps, as a schedule's run counts them (the
// advection's own sub-steps apart), and the heat through the tank.
void book(OperationLedger& ledger, const operation::StepFlows& flows) {
  ++ledger.steps;
  if (flows.substeps > 1) ++ledger.shortenedSteps;
  ledger.advectionSubsteps += flows.substeps;
  ledger.energyInKWh += flows.energyIn / kJoulesPerKWh;
  ledger.energyOutKWh += flows.energyOut / kJoulesPerKWh;
  ledger.lossKWh += flows.loss / kJoulesPerKWh;
}

std::optional<PlantSettingRefusal> settingFaultOf(const Plant& p) {
  using S = PlantSetting;
  const auto refuse = [](S setting, std::string reason) {
    return std::optional<PlantSettingRefusal>(PlantSettingRefusal{std::move(reason), setting});
  };
  const auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  const Operation& op = p.operation;
  if (op.ports.size() != 2) {
    return refuse(S::kPorts, "a plant's tank has two ports (its top and its bottom)");
  }
  if (op.ports[0].height == op.ports[1].height) {
    return refuse(S::kPortHeights, "a plant's two ports stand at one height");
  }
  const PlantSource& s = p.source;
  if (!positive(s.capacityKW)) {
    return refuse(S::kCapacity, std::string("the ") + plantSourceWord(p) +
                                    "'s capacity must be a positive number of kW");
  }
  if (!plausible(s.supplyTemp)) {
    return refuse(S::kSupplyTemp, "the supply temperature must be between -10 and 110 °C");
  }
  if (!plausible(p.designReturnTemp) || p.designReturnTemp == s.supplyTemp) {
    return refuse(S::kDesignReturnTemp,
                  "the design return temperature must differ from the supply temperature");
  }
  const double sign = s.supplyTemp < p.designReturnTemp ? 1 : -1;
  if (!std::isfinite(p.supplyLimitTemp) || !(sign * (p.supplyLimitTemp - s.supplyTemp) > 0) ||
      !(sign * (p.designReturnTemp - p.supplyLimitTemp) > 0)) {
    return refuse(S::kSupplyLimitTemp,
                  "the supply limit must lie between the supply and the design return temperatures");
  }
  if (p.maxFlowRate && !positive(*p.maxFlowRate)) {
    return refuse(S::kMaxFlowRate, "max_flow_rate must be positive");
  }
  if (!(s.chargedMarginK >= 0) || !std::isfinite(s.chargedMarginK)) {
    return refuse(S::kChargedMargin, "charged_margin_K must be 0 or more");
  }
  if (s.cop && !positive(*s.cop)) return refuse(S::kCop, "the cop must be a positive number");
  if (p.strategy == PlantStrategy::kDemandLimit) {
    if (!s.limitKW || !(*s.limitKW >= 0) || !std::isfinite(*s.limitKW)) {
      return refuse(S::kLimit, "demand_limit needs limit_kW, 0 or more");
    }
    if (s.peakWindows.empty()) return refuse(S::kPeakWindows, "demand_limit needs peak_windows");
  }
  if (p.tariff && !s.cop) {
    return refuse(S::kCop, "a tariff prices electricity: the chiller needs its cop");
  }
  if (!(p.demandIntervalMinutes >= 1 && p.demandIntervalMinutes <= 1440)) {
    return refuse(S::kDemandInterval, "demand_interval_min must be from 1 to 1440 minutes");
  }
  if (!std::isfinite(p.startClockH)) return refuse(S::kStart, "the start is not a time");
  return std::nullopt;
}

std::optional<std::string> refusalOf(const Plant& p) {
  if (auto fault = settingFaultOf(p)) return std::move(fault->reason);
  return std::nullopt;
}

// Every row of the load checked, from its start; the last row's time, h,
// and the span of its return and ambient temperatures, °C.
std::optional<std::string> loadRefusalOf(LoadSource& load, double& endH, double& lo,
                                         double& hi) {
  load.rewind();
  LoadRow r, previous;
  uint64_t i = 0;
  for (; load.next(r); ++i) {
    const std::string row = "load row " + std::to_string(i + 1);
    if (i == 0 && r.timeH != 0) return std::string("the load must start at time 0");
    if (i > 0 && !(r.timeH > previous.timeH)) return row + ": its time does not go forward";
    if (!std::isfinite(r.loadKW) || r.loadKW < 0) return row + ": the load must be 0 or more kW";
    if (!plausible(r.returnTemp)) return row + ": a return temperature outside -10 to 110 °C";
    if (r.ambientTemp && !plausible(*r.ambientTemp)) {
      return row + ": an ambient temperature outside -10 to 110 °C";
    }
    lo = std::min(lo, r.returnTemp);
    hi = std::max(hi, r.returnTemp);
    if (r.ambientTemp) {
      lo = std::min(lo, *r.ambientTemp);
      hi = std::max(hi, *r.ambientTemp);
    }
    previous = r;
  }
  if (i < 2) return std::string("a load needs two rows or more (the last ends the run)");
  endH = previous.timeH;
  return std::nullopt;
}

// The load held in a Plant, row by row.
class HeldLoad final : public LoadSource {
 public:
  explicit HeldLoad(const std::vector<LoadRow>& rows) : rows_(rows) {}
  void rewind() override { next_ = 0; }
  bool next(LoadRow& row) override {
    if (next_ >= rows_.size()) return false;
    row = rows_[next_++];
    return true;
  }

 private:
  const std::vector<LoadRow>& rows_;
  size_t next_ = 0;
};

// The figures of one demand interval being summed.
struct Interval {
  int64_t index = -1;  // from the run's first midnight
  double startClockH = 0, seconds = 0;
  double source = 0, electric = 0, load = 0, alone = 0, aloneElectric = 0;  // J
};

class Simulation {
 public:
  Simulation(const Plant& plant, Operation& op, LoadSource& load)
      : p_(plant),
        op_(op),
        load_(load),
        sign_(plant.source.supplyTemp < plant.designReturnTemp ? 1.0 : -1.0),
        baseAmbient_(op.tank.ambientTemp) {
    const bool firstOnTop = op.ports[0].height > op.ports[1].height;
    const size_t top = firstOnTop ? 0 : 1, bottom = 1 - top;
    supply_ = sign_ > 0 ? bottom : top;
    return_ = sign_ > 0 ? top : bottom;
    topPort_ = top;
    capacityJ_ = op.tank.volume * std::fabs(absoluteEnergy(plant.designReturnTemp) -
                                            absoluteEnergy(plant.source.supplyTemp));
    const double stable = 0.5 * op.tank.volume / op.stepSeconds;  // half the tank in a step
    flowCap_ = plant.maxFlowRate ? std::min(*plant.maxFlowRate / kSecondsPerHour, stable) : stable;
    offset0_ = (plant.startClockH - std::floor(plant.startClockH / 24) * 24) * kSecondsPerHour;
    startDayH_ = std::floor(plant.startClockH / 24) * 24;
    intervalSeconds_ = plant.demandIntervalMinutes * 60;
    // The clock's edges within a day where a step ends: every demand
    // interval and every window's start and end.
    for (double e = 0; e < kSecondsPerDay; e += intervalSeconds_) edges_.push_back(e);
    const auto add = [&](const std::vector<ClockWindow>& ws) {
      for (const ClockWindow& w : ws) {
        edges_.push_back(std::fmod(w.startMinute * 60.0, kSecondsPerDay));
        edges_.push_back(std::fmod(w.endMinute * 60.0, kSecondsPerDay));
      }
    };
    add(plant.source.chargingWindows);
    add(plant.source.peakWindows);
    if (plant.tariff) {
      for (const EnergyPrice& e : plant.tariff->energyPrice) add(e.windows);
    }
    std::sort(edges_.begin(), edges_.end());
    edges_.push_back(kSecondsPerDay);
    row_.flow.assign(2, 0);
    row_.inletTemp.assign(2, plant.source.supplyTemp);
  }

  double capacityJ() const { return capacityJ_; }
  // load_levelling: each day's mean load, from a pass over the load.
  void dayMeans();
  const std::vector<double>& dayMeanKW() const { return dayMeanKW_; }
  void setDayMeans(const std::vector<double>& kw) { dayMeanKW_ = kw; }

  // The step of a tank asked to deliver `askedJ`: its flow from the outlet
  // as the step began, solved again where it fell short (kFlowSolved).
  operation::StepFlows serve(Column& column, double h, double askedJ) {
    operation::StepFlows flows;
    column.save(saved_);
    const double first = row_.flow[return_];
    double lastQ = 0, lastDelivered = 0;
    for (int k = 0;; ++k) {
      flows = column.step(h, row_);
      const double delivered = sign_ * (flows.energyIn - flows.energyOut);
      const double q = row_.flow[return_];
      if (k == kMostFlowSolves || !(delivered > 0) ||
          std::fabs(askedJ - delivered) <= kFlowSolved * askedJ) {
        if (delivered > 0 && std::fabs(askedJ - delivered) <= kFlowSolved * askedJ) {
          flowGain_ *= q / first;
        }
        break;
      }
      // First in proportion, then along the secant of the last two.
      double next = q * askedJ / delivered;
      if (k > 0 && delivered != lastDelivered) {
        next = q + (askedJ - delivered) * (q - lastQ) / (delivered - lastDelivered);
      }
      next = std::min(flowCap_ * kSecondsPerHour, next);
      if (!(next > 0) || next == q) break;  // at the most the tank may carry
      lastQ = q;
      lastDelivered = delivered;
      column.restore(saved_);
      row_.flow[return_] = next;
      row_.flow[supply_] = -next;
    }
    return flows;
  }

  double storedJ(const Column& c) const {
    const double eDr = absoluteEnergy(p_.designReturnTemp);
    double sum = 0;
    for (double t : c.temperatures()) sum += std::max(0.0, sign_ * (eDr - absoluteEnergy(t)));
    return sum * c.cellVolume();
  }

  // Steps the column from 0 to `endS`; with `record`, everything is summed
  // and the samples given to `each`.
  void run(Column& column, double endS, bool record, const PlantSampleSink* each,
           const PeriodSink* periods, PlantResult* out);
  // Asked before every step: where it is true the run ends there.
  void stopOn(const std::atomic<bool>* stop) { stop_ = stop; }
  bool stopped() const { return stopped_; }
  // The time a cell left the span its column was given (or turned
  // non-finite), s; the run ended there.
  std::optional<double> leftSpanAt() const { return leftSpanAt_; }

 private:
  double clockH(double t) const { return p_.startClockH + t / kSecondsPerHour; }
  // The day (from the run's first midnight) and second of the day of time t.
  std::pair<int64_t, double> dayOf(double t) const {
    const double c = offset0_ + t;
    const double day = std::floor(c / kSecondsPerDay);
    return {static_cast<int64_t>(day), c - day * kSecondsPerDay};
  }
  double price(double clock) const {
    for (const EnergyPrice& e : p_.tariff->energyPrice) {
      if (e.windows.empty() || inWindows(e.windows, clock)) return e.perKWh;
    }
    return 0;
  }
  void closeInterval(PlantResult& out);
  void closeDay(PlantResult& out);
  void closeMonth(PlantResult& out);

  const Plant& p_;
  Operation& op_;
  LoadSource& load_;
  double sign_, baseAmbient_;
  size_t supply_ = 0, return_ = 1, topPort_ = 0;
  double capacityJ_ = 0, flowCap_ = 0, offset0_ = 0, startDayH_ = 0, intervalSeconds_ = 900;
  std::vector<double> edges_;
  std::vector<double> dayMeanKW_;  // load_levelling: each day's mean load
  ScheduleRow row_;
  Column::Saved saved_;
  double flowGain_ = 1;  // the last serving step's solved flow over its first
  const std::atomic<bool>* stop_ = nullptr;
  bool stopped_ = false;
  std::optional<double> leftSpanAt_;
  bool full_ = false, wasInWindow_ = false;  // the charge's latch
  int64_t latchDay_ = -1;
  // The sums of a recorded run.
  Interval interval_;
  PlantRollup day_, month_;
  bool dayOpen_ = false, monthOpen_ = false;
  int64_t monthKey_ = -1;
  double monthAlonePeak_ = 0;
  int monthDays_ = 0;
  double aloneDemandCost_ = 0;
};

void Simulation::dayMeans() {
  // The load's energy and hours in each day of the clock, known in advance.
  std::vector<double> energy, seconds;
  load_.rewind();
  LoadRow row, following;
  if (!load_.next(row)) return;
  for (; load_.next(following); row = following) {
    double t = row.timeH * kSecondsPerHour;
    const double end = following.timeH * kSecondsPerHour;
    while (t < end) {
      const auto [day, second] = dayOf(t);
      const double until = std::min(end, t + (kSecondsPerDay - second));
      const auto k = static_cast<size_t>(day);
      if (energy.size() <= k) {
        energy.resize(k + 1, 0.0);
        seconds.resize(k + 1, 0.0);
      }
      energy[k] += row.loadKW * (until - t);
      seconds[k] += until - t;
      t = until;
    }
  }
  dayMeanKW_.resize(energy.size());
  for (size_t k = 0; k < energy.size(); ++k) {
    dayMeanKW_[k] = seconds[k] > 0 ? energy[k] / seconds[k] : 0;
  }
}

void Simulation::closeInterval(PlantResult& out) {
  if (interval_.index < 0 || interval_.seconds <= 0) return;
  const double s = interval_.seconds * 1000;  // J to kW
  const double source = interval_.source / s, electric = interval_.electric / s;
  const double load = interval_.load / s, alone = interval_.alone / s;
  const double aloneElectric = interval_.aloneElectric / s;
  for (PlantRollup* r : {&day_, &month_}) {
    if (source > r->peakSourceKW) {
      r->peakSourceKW = source;
      r->peakSourceClockH = interval_.startClockH;
    }
    r->peakElectricKW = std::max(r->peakElectricKW, electric);
  }
  PlantSummary& sum = out.summary;
  sum.peakLoadKW = std::max(sum.peakLoadKW, load);
  sum.peakSourceKW = std::max(sum.peakSourceKW, source);
  sum.peakElectricKW = std::max(sum.peakElectricKW, electric);
  sum.alonePeakSourceKW = std::max(sum.alonePeakSourceKW, alone);
  sum.alonePeakElectricKW = std::max(sum.alonePeakElectricKW, aloneElectric);
  monthAlonePeak_ = std::max(monthAlonePeak_, aloneElectric);
  interval_ = Interval{};
}

void Simulation::closeDay(PlantResult& out) {
  if (!dayOpen_) return;
  const double cap = capacityJ_ / kJoulesPerKWh;
  day_.utilisation = cap > 0 ? day_.tankKWh / cap : 0;
  if (day_.limitClockH) day_.figureOfMerit = day_.deliveredBeforeLimitKWh / cap;
  out.days.push_back(day_);
  day_ = PlantRollup{};
  dayOpen_ = false;
}

void Simulation::closeMonth(PlantResult& out) {
  if (!monthOpen_) return;
  const double cap = capacityJ_ / kJoulesPerKWh;
  // A month's: the mean of its days' (delivered over the capacity times its days).
  month_.utilisation = cap > 0 && monthDays_ > 0 ? month_.tankKWh / (cap * monthDays_) : 0;
  monthDays_ = 0;
  if (p_.tariff) {
    month_.cost += p_.tariff->demandChargePerKW * month_.peakElectricKW;
    aloneDemandCost_ += p_.tariff->demandChargePerKW * monthAlonePeak_;
  }
  out.months.push_back(month_);
  month_ = PlantRollup{};
  monthOpen_ = false;
  monthAlonePeak_ = 0;
}

void Simulation::run(Column& column, double endS, bool record, const PlantSampleSink* each,
                     const PeriodSink* periods, PlantResult* out) {
  const PlantSource& src = p_.source;
  const double eSupply = absoluteEnergy(src.supplyTemp);
  const double outputSeconds = op_.outputSeconds;
  const double cellVolume = column.cellVolume();
  const int supplyCell = column.cellOfPort(supply_), returnCell = column.cellOfPort(return_);
  OperationLedger* ledger = record ? &out->operation.ledger : nullptr;
  PlantSummary* sum = record ? &out->summary : nullptr;
  // The samples' interval sums, J.
  double sLoad = 0, sTank = 0, sSource = 0, sUnmet = 0, sSurplus = 0, sSeconds = 0;
  // The periods: one direction each, to the sink or kept.
  OperationPeriod period;
  bool periodOpen = false;
  const auto closePeriod = [&] {
    if (periods != nullptr && *periods) {
      (*periods)(period);
    } else {
      out->operation.periods.push_back(period);
    }
  };
  const auto sample = [&](double t) {
    if (!record || each == nullptr) return;
    PlantSample s;
    s.tank = operation::sampleOf(column, op_, row_);
    s.tank.timeH = t / kSecondsPerHour;
    s.clockH = clockH(t);
    if (sSeconds > 0) {
      const double k = sSeconds * 1000;
      s.loadKW = sLoad / k;
      s.tankKW = sTank / k;
      s.sourceKW = sSource / k;
      s.unmetKW = sUnmet / k;
      s.surplusKW = sSurplus / k;
    }
    s.storedKWh = storedJ(column) / kJoulesPerKWh;
    s.stateOfCharge = storedJ(column) / capacityJ_;
    sLoad = sTank = sSource = sUnmet = sSurplus = sSeconds = 0;
    (*each)(s);
  };

  double t = 0;
  // The load's row in force and the one after it (whose time ends it).
  LoadRow load, following;
  load_.rewind();
  bool more = load_.next(load) && load_.next(following);
  int64_t nextSample = 1;
  sample(0);
  while (t < endS) {
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
      stopped_ = true;
      break;
    }
    while (more && following.timeH * kSecondsPerHour <= t) {
      LoadRow after;
      more = load_.next(after);
      if (more) {
        load = following;
        following = after;
      }
    }
    const double rowEnd = std::min(endS, following.timeH * kSecondsPerHour);
    const auto [day, second] = dayOf(t);
    const double clock = clockH(t);
    // Where the step ends: a whole step, the load's next row, the next
    // output time, or the clock's next edge (a demand interval, a window).
    double until = std::min(rowEnd, t + op_.stepSeconds);
    until = std::min(until, static_cast<double>(nextSample) * outputSeconds);
    const double edge = *std::upper_bound(edges_.begin(), edges_.end(), second + 1e-6);
    until = std::min(until, t + (edge - second));
    const double h = until - t;
    op_.tank.ambientTemp = load.ambientTemp.value_or(baseAmbient_);

    // The decision, from the tank as the step begins.
    const double L = load.loadKW;
    const double outlet = column.temperatures()[static_cast<size_t>(supplyCell)];
    const double chargingEnd = column.temperatures()[static_cast<size_t>(returnCell)];
    const bool pastLimit = sign_ * (outlet - p_.supplyLimitTemp) > 0;
    // Charged once the charging end's water is within the margin; then no
    // more charge until a window opens again (or, levelling the load, the
    // tank serves or a new day begins): no charge turned on and off at the margin.
    const bool window = inWindows(src.chargingWindows, clock);
    if (p_.strategy == PlantStrategy::kLoadLevelling ? day != latchDay_ : window && !wasInWindow_) {
      full_ = false;
    }
    latchDay_ = day;
    wasInWindow_ = window;
    if (sign_ * (chargingEnd - src.supplyTemp) <= src.chargedMarginK) full_ = true;
    const bool charged = full_;
    const double span = sign_ * (absoluteEnergy(load.returnTemp) - absoluteEnergy(outlet));
    const double deliverable = pastLimit || span <= 0 ? 0 : flowCap_ * span / 1000;  // kW
    double cap = src.capacityKW;
    const bool peak =
        p_.strategy == PlantStrategy::kDemandLimit && inWindows(src.peakWindows, clock);
    if (peak) cap = std::min(cap, *src.limitKW);
    double direct = 0, tankAsked = 0, charge = 0;
    switch (p_.strategy) {
      case PlantStrategy::kFullStorage:
        if (window) {
          direct = std::min(L, cap);
          tankAsked = std::min(L - direct, deliverable);
          charge = charged ? 0 : cap - direct;
        } else {
          tankAsked = std::min(L, deliverable);
        }
        break;
      case PlantStrategy::kLoadLevelling: {
        const auto k = static_cast<size_t>(day);
        const double level = std::min(cap, k < dayMeanKW_.size() ? dayMeanKW_[k] : 0.0);
        direct = std::min(L, level);
        tankAsked = std::min(L - direct, deliverable);
        charge = charged ? 0 : level - direct;
        break;
      }
      case PlantStrategy::kDemandLimit:
      case PlantStrategy::kChillerPriority:
        direct = std::min(L, cap);
        tankAsked = std::min(L - direct, deliverable);
        charge = window && !charged ? cap - direct : 0;
        break;
    }
    // What the tank cannot carry the source takes, up to its cap.
    if (direct + tankAsked < L) direct = std::max(direct, std::min(L - tankAsked, cap));
    if (tankAsked > 0) {
      charge = 0;
      if (p_.strategy == PlantStrategy::kLoadLevelling) full_ = false;
    }
    row_.flow[0] = row_.flow[1] = 0;
    if (tankAsked > 0) {
      // The flow from the outlet as the step begins, times what the last
      // serving step's solution made of its own (the outlet warms alike).
      const double q = std::min(flowCap_, flowGain_ * tankAsked * 1000 / span) * kSecondsPerHour;
      row_.flow[return_] = q;
      row_.flow[supply_] = -q;
      row_.inletTemp[return_] = load.returnTemp;
    } else if (charge > 0) {
      // The flow from the charging end's water as it may be by the step's
      // end (the heat the tank gains in the step all in that cell, the most
      // it could warm), so that the chiller's duty never passes its plan.
      const double gain = h * std::fabs(column.lossWatts()) / cellVolume;
      const double chargeSpan = sign_ * (absoluteEnergy(chargingEnd) - eSupply) + gain;
      if (chargeSpan > 0) {
        const double q = std::min(flowCap_, charge * 1000 / chargeSpan) * kSecondsPerHour;
        row_.flow[supply_] = q;
        row_.flow[return_] = -q;
        row_.inletTemp[supply_] = src.supplyTemp;
      }
    }
    column.beginRow(row_);
    operation::StepFlows flows;
    if (tankAsked > 0) {
      flows = serve(column, h, tankAsked * 1000 * h);
    } else {
      flows = column.step(h, row_);
    }
    if (column.leftSpan()) {
      // The step that left it is booked, so that the ledger closes where the
      // run stopped (the content change is the column's as it is now).
      if (ledger != nullptr) book(*ledger, flows);
      leftSpanAt_ = until;
      break;
    }
    t = until;
    if (!record) {
      if (std::fabs(t - static_cast<double>(nextSample) * outputSeconds) <= 1e-9 * std::max(1.0, t))
        ++nextSample;
      continue;
    }

    // What the step did, J.
    const double tankJ = sign_ * (flows.energyIn - flows.energyOut);
    const double delivered = std::max(0.0, tankJ), chargedJ = std::max(0.0, -tankJ);
    const double loadJ = L * 1000 * h, directJ = direct * 1000 * h;
    const double sourceJ = directJ + chargedJ;
    // What the step's flow solution leaves (a few 1e-12 of its load) is
    // rounding: the load was carried.
    double unmetJ = std::max(0.0, loadJ - directJ - delivered);
    double surplusJ = std::max(0.0, directJ + delivered - loadJ);
    if (unmetJ <= kCarried * loadJ) unmetJ = 0;
    if (surplusJ <= kCarried * loadJ) surplusJ = 0;
    const double lossJ = -sign_ * flows.loss;  // gained by a chilled store, lost by a hot one
    const double aloneJ = std::min(L, src.capacityKW) * 1000 * h;
    const double cop = src.cop.value_or(1);
    const double electricJ = sourceJ / cop, aloneElectricJ = aloneJ / cop;
    const double unit = p_.tariff ? price(clock) : 0;
    const bool unmetStep = unmetJ > 0;

    book(*ledger, flows);

    // The periods, one direction each.
    const int direction = row_.flow[topPort_] > 0 ? 1 : row_.flow[topPort_] < 0 ? -1 : 0;
    if (!periodOpen || direction != period.direction) {
      if (periodOpen) closePeriod();
      period = OperationPeriod{};
      period.startH = (t - h) / kSecondsPerHour;
      period.direction = direction;
      periodOpen = true;
    }
    period.endH = t / kSecondsPerHour;
    period.energyInKWh += flows.energyIn / kJoulesPerKWh;
    period.energyOutKWh += flows.energyOut / kJoulesPerKWh;
    period.lossKWh += flows.loss / kJoulesPerKWh;

    // The day, the month, the demand interval the step began in.
    if (!dayOpen_ || day_.clockH != startDayH_ + static_cast<double>(day) * 24) {
      closeInterval(*out);
      closeDay(*out);
      day_.clockH = startDayH_ + static_cast<double>(day) * 24;
      day_.peakSourceClockH = day_.clockH;
      dayOpen_ = true;
      const std::string m = monthText(clock);
      const int64_t key = std::stoll(m.substr(0, 4)) * 12 + std::stoll(m.substr(5, 2));
      if (!monthOpen_ || key != monthKey_) {
        closeMonth(*out);
        monthKey_ = key;
        month_.clockH = day_.clockH;
        month_.peakSourceClockH = day_.clockH;
        monthOpen_ = true;
      }
      ++monthDays_;
    }
    const auto index = static_cast<int64_t>(std::floor((second + 1e-6) / intervalSeconds_));
    if (index != interval_.index) {
      closeInterval(*out);
      interval_.index = index;
      interval_.startClockH = day_.clockH + static_cast<double>(index) * intervalSeconds_ /
                                                kSecondsPerHour;
    }
    interval_.seconds += h;
    interval_.source += sourceJ;
    interval_.electric += electricJ;
    interval_.load += loadJ;
    interval_.alone += aloneJ;
    interval_.aloneElectric += aloneElectricJ;
    const bool limitPassed =
        !pastLimit && tankAsked > 0 &&
        sign_ * (column.temperatures()[static_cast<size_t>(supplyCell)] - p_.supplyLimitTemp) > 0;
    for (PlantRollup* r : {&day_, &month_}) {
      r->loadKWh += loadJ / kJoulesPerKWh;
      r->tankKWh += delivered / kJoulesPerKWh;
      r->sourceKWh += sourceJ / kJoulesPerKWh;
      r->unmetKWh += unmetJ / kJoulesPerKWh;
      if (unmetStep) r->unmetHours += h / kSecondsPerHour;
      r->chargedKWh += chargedJ / kJoulesPerKWh;
      r->lossKWh += lossJ / kJoulesPerKWh;
      r->electricKWh += electricJ / kJoulesPerKWh;
      r->cost += electricJ / kJoulesPerKWh * unit;
      if (!r->limitClockH) r->deliveredBeforeLimitKWh += delivered / kJoulesPerKWh;
      if (limitPassed && !r->limitClockH) {
        r->limitClockH = clockH(t);
        r->limitH = t / kSecondsPerHour;
      }
    }
    if (limitPassed && !period.limitH) period.limitH = t / kSecondsPerHour;
    sum->loadKWh += loadJ / kJoulesPerKWh;
    sum->tankKWh += delivered / kJoulesPerKWh;
    sum->sourceKWh += sourceJ / kJoulesPerKWh;
    sum->unmetKWh += unmetJ / kJoulesPerKWh;
    if (unmetStep) sum->unmetHours += h / kSecondsPerHour;
    sum->chargedKWh += chargedJ / kJoulesPerKWh;
    sum->lossKWh += lossJ / kJoulesPerKWh;
    sum->electricKWh += electricJ / kJoulesPerKWh;
    sum->cost += electricJ / kJoulesPerKWh * unit;
    sum->aloneElectricKWh += aloneElectricJ / kJoulesPerKWh;
    sum->aloneCost += aloneElectricJ / kJoulesPerKWh * unit;

    sLoad += loadJ;
    sTank += tankJ;
    sSource += sourceJ;
    sUnmet += unmetJ;
    sSurplus += surplusJ;
    sSeconds += h;
    if (std::fabs(t - static_cast<double>(nextSample) * outputSeconds) <= 1e-9 * std::max(1.0, t) &&
        static_cast<double>(nextSample) * outputSeconds <= endS) {
      sample(t);
      ++nextSample;
    } else if (t >= endS && sSeconds > 0) {
      sample(t);  // the run's end, off the output grid
    }
  }
  if (record) {
    if (periodOpen) closePeriod();
    closeInterval(*out);
    closeDay(*out);
    closeMonth(*out);
    for (const PlantRollup& m : out->months) {
      if (p_.tariff) sum->cost += p_.tariff->demandChargePerKW * m.peakElectricKW;
    }
    sum->aloneCost += aloneDemandCost_;
  }
}

}  // namespace

std::vector<std::pair<std::string, double>> PlantSummary::figures() const {
  const std::string source = hot ? "heater" : "chiller";
  std::vector<std::pair<std::string, double>> f = {
      {"load_kWh", loadKWh},
      {"tank_kWh", tankKWh},
      {source + "_kWh", sourceKWh},
      {"unmet_kWh", unmetKWh},
      {"unmet_hours", unmetHours},
      {"peak_load_kW", peakLoadKW},
      {"peak_" + source + "_kW", peakSourceKW},
      {"loss_kWh", lossKWh},
      {"charged_kWh", chargedKWh},
      {"full_load_hours", fullLoadHours},
  };
  if (electric) {
    f.emplace_back(source + "_electric_kWh", electricKWh);
    f.emplace_back("peak_electric_kW", peakElectricKW);
  }
  if (priced) f.emplace_back("cost", cost);
  f.emplace_back("without_store_peak_" + source + "_kW", alonePeakSourceKW);
  if (electric) {
    f.emplace_back("without_store_" + source + "_electric_kWh", aloneElectricKWh);
    f.emplace_back("without_store_peak_electric_kW", alonePeakElectricKW);
  }
  if (priced) f.emplace_back("without_store_cost", aloneCost);
  f.emplace_back("capacity_kWh", capacityKWh);
  f.emplace_back("spin_up_days", spinUpDays);
  return f;
}

PlantResult runPlant(const Plant& plant, const PlantSampleSink& each, const PeriodSink& periods) {
  const std::atomic<bool> never{false};
  return runPlant(plant, each, periods, never);
}

PlantResult runPlant(const Plant& plant, const PlantSampleSink& each, const PeriodSink& periods,
                     const std::atomic<bool>& stop) {
  HeldLoad held(plant.load);
  return runPlant(plant, held, each, periods, stop);
}

PlantResult runPlant(const Plant& plant, LoadSource& load, const PlantSampleSink& each,
                     const PeriodSink& periods, const std::atomic<bool>& stop) {
  PlantResult result;
  double endH = 0;
  if (auto refusal = refusalOf(plant)) {
    result.operation.refusal = std::move(refusal);
    return result;
  }
  // No cell may leave the span of every temperature the tank starts at,
  // takes in or loses heat to, but by rounding.
  double spanLo = std::min({plant.source.supplyTemp, plant.operation.tank.ambientTemp,
                            plant.operation.tank.initialTemp});
  double spanHi = std::max({plant.source.supplyTemp, plant.operation.tank.ambientTemp,
                            plant.operation.tank.initialTemp});
  for (double v : plant.operation.tank.initialProfile) {
    spanLo = std::min(spanLo, v);
    spanHi = std::max(spanHi, v);
  }
  if (auto refusal = loadRefusalOf(load, endH, spanLo, spanHi)) {
    result.operation.refusal = std::move(refusal);
    return result;
  }
  Operation op = plant.operation;
  const double endS = endH * kSecondsPerHour;
  if (plant.initial != PlantInitial::kTank) {
    op.tank.initialProfile.clear();
    op.tank.initialTemp = plant.source.supplyTemp;
  }
  // The tank's own checks: its sizes, ports and step, on a schedule of a second.
  {
    Operation probe = op;
    probe.schedule = {{0, {0, 0}, {0, 0}}, {1.0 / kSecondsPerHour, {0, 0}, {0, 0}}};
    probe.outputSeconds = 1;
    const OperationResult r = operate(probe, [](const OperationSample&) {});
    if (r.refusal) {
      result.operation.refusal = r.refusal;
      return result;
    }
  }
  PlantSummary& sum = result.summary;
  sum.hot = plant.source.supplyTemp > plant.designReturnTemp;
  sum.electric = plant.source.cop.has_value();
  sum.priced = plant.tariff.has_value();
  std::vector<double> dayMeans;
  if (plant.strategy == PlantStrategy::kLoadLevelling) {
    Simulation sim(plant, op, load);
    sim.dayMeans();
    dayMeans = sim.dayMeanKW();
  }
  if (plant.initial == PlantInitial::kPeriodic) {
    // The first day over and over, from charged, until a day changes what
    // is stored by less than 1e-3 of the capacity.
    const double dayS = std::min(endS, kSecondsPerDay);
    for (int k = 1; k <= kMostSpinUpDays; ++k) {
      Column column(op);
      Simulation sim(plant, op, load);
      sim.setDayMeans(dayMeans);
      sim.stopOn(&stop);
      const double before = sim.storedJ(column);
      sim.run(column, dayS, false, nullptr, nullptr, nullptr);
      if (sim.stopped()) {
        result.operation.stopped = true;
        return result;
      }
      const double after = sim.storedJ(column);
      const auto t = column.temperatures();
      op.tank.initialProfile.assign(t.begin(), t.end());
      op.tank.ambientTemp = plant.operation.tank.ambientTemp;
      sum.spinUpDays = k;
      if (std::fabs(after - before) < 1e-3 * sim.capacityJ()) break;
    }
  }
  Column column(op);
  column.setSpan(spanLo - 1e-9, spanHi + 1e-9);
  Simulation sim(plant, op, load);
  sim.setDayMeans(dayMeans);
  sim.stopOn(&stop);
  const double startEnergy = column.energyAboveAmbient();
  sim.run(column, endS, true, &each, &periods, &result);
  result.operation.stopped = sim.stopped();
  if (const std::optional<double> at = sim.leftSpanAt()) {
    const auto [lo, hi] = column.range();
    char text[256];
    std::snprintf(text, sizeof text,
                  "at %.4g h a cell's temperature left %.6g to %.6g °C, the span of every "
                  "temperature the tank starts at, takes in or loses heat to (the cells span "
                  "%.10g to %.10g °C): the run stopped there",
                  *at / kSecondsPerHour, spanLo, spanHi, lo, hi);
    result.operation.failure = text;
  }
  result.operation.ledger.contentChangeKWh =
      (column.energyAboveAmbient() - startEnergy) / kJoulesPerKWh;
  sum.capacityKWh = sim.capacityJ() / kJoulesPerKWh;
  sum.fullLoadHours = sum.sourceKWh / plant.source.capacityKW;
  return result;
}

std::optional<PlantSettingRefusal> plantSettingRefusalOf(const Plant& plant) {
  return settingFaultOf(plant);
}

PlantRun runPlant(const Plant& plant) {
  PlantRun run;
  run.result = runPlant(plant, [&](const PlantSample& s) { run.samples.push_back(s); });
  return run;
}

}  // namespace tssim

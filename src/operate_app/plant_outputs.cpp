#include "operate_app/plant_outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "operate_app/outputs.h"

namespace operate_app {
namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kBuffered = 1 << 20;    // bytes gathered before an append
constexpr double kReportPoints = 4000;   // at most about this many samples in the report

std::string optional(const std::optional<double>& v) {
  return v ? shortest(*v) : "";
}

std::string optionalClock(const std::optional<double>& clockH) {
  return clockH ? tssim::clockText(*clockH) : "";
}

// days.csv's and months.csv's header and rows.
std::string rollupHeader(const tssim::Plant& p, bool days) {
  const std::string s = sourceWord(p);
  std::string h = days ? "date" : "month";
  h += ",load_kWh,tank_kWh," + s + "_kWh,unmet_kWh,unmet_hours,peak_" + s + "_kW,peak_" + s +
       "_time";
  if (days) h += ",limit_time";
  h += ",charged_kWh,loss_kWh";
  if (days) h += ",figure_of_merit";
  h += ",utilisation";
  if (p.source.cop) h += "," + s + "_electric_kWh,peak_electric_kW";
  if (p.tariff) h += ",cost";
  return h + "\r\n";
}

// `field` after a comma (appended in place: GCC 12 misreads "," + a string).
void put(std::string& row, const std::string& field) {
  row += ',';
  row += field;
}

std::string rollupRow(const tssim::Plant& p, const tssim::PlantRollup& r, bool days) {
  std::string row = days ? tssim::dateText(r.clockH) : tssim::monthText(r.clockH);
  for (double v : {r.loadKWh, r.tankKWh, r.sourceKWh, r.unmetKWh, r.unmetHours, r.peakSourceKW}) {
    put(row, shortest(v));
  }
  put(row, tssim::clockText(r.peakSourceClockH));
  if (days) put(row, optionalClock(r.limitClockH));
  put(row, shortest(r.chargedKWh));
  put(row, shortest(r.lossKWh));
  if (days) put(row, optional(r.figureOfMerit));
  put(row, shortest(r.utilisation));
  if (p.source.cop) {
    put(row, shortest(r.electricKWh));
    put(row, shortest(r.peakElectricKW));
  }
  if (p.tariff) put(row, shortest(r.cost));
  row += "\r\n";
  return row;
}

}  // namespace

const char* sourceWord(const tssim::Plant& plant) {
  return plant.source.supplyTemp > plant.designReturnTemp ? "heater" : "chiller";
}

PlantOutputs::PlantOutputs(const std::string& dir, bool force, const tssim::Plant& plant,
                           std::string title, double profileSeconds)
    : set_(dir, force), plant_(plant), profileSeconds_(profileSeconds) {
  report_.title = std::move(title);
  const std::string s = sourceWord(plant);
  set_.append("series.csv", std::string(kSeriesHeader) + ",load_kW,tank_kW," + s +
                                "_kW,unmet_kW,surplus_kW,stored_kWh,state_of_charge,time\r\n");
  std::string header = "time_h";
  const int n = plant.operation.tank.nodes;
  for (int j = 0; j < n; ++j) {
    header += ',';
    header += shortest(plant.operation.tank.depth * (n - j - 0.5) / n);
  }
  set_.append("profiles.csv", header + "\r\n");
  const double samples =
      plant.load.empty() ? 1 : plant.load.back().timeH * 3600 / plant.operation.outputSeconds + 1;
  stride_ = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(samples / kReportPoints)));
}

void PlantOutputs::add(const tssim::PlantSample& s) {
  std::string row = seriesRow(s.tank);
  if (count_ == 0) {
    row += ",,,,,";  // no interval ends at time 0
  } else {
    for (double v : {s.loadKW, s.tankKW, s.sourceKW, s.unmetKW, s.surplusKW}) put(row, shortest(v));
  }
  put(row, shortest(s.storedKWh));
  put(row, shortest(s.stateOfCharge));
  put(row, tssim::clockText(s.clockH));
  row += "\r\n";
  series_ += row;
  if (onInterval(s.tank.timeH, profileSeconds_)) profiles_ += profileRow(s.tank);
  if (series_.size() >= kBuffered || profiles_.size() >= kBuffered) {
    set_.append("series.csv", series_);
    set_.append("profiles.csv", profiles_);
    series_.clear();
    profiles_.clear();
  }
  report_.add(s, count_ % stride_ == 0);
  ++count_;
}

void PlantOutputs::finish(const tssim::PlantResult& r) {
  set_.append("series.csv", series_);
  set_.append("profiles.csv", profiles_);
  series_.clear();
  profiles_.clear();
  std::string days = rollupHeader(plant_, true);
  for (const tssim::PlantRollup& d : r.days) days += rollupRow(plant_, d, true);
  set_.append("days.csv", days);
  std::string months = rollupHeader(plant_, false);
  for (const tssim::PlantRollup& m : r.months) months += rollupRow(plant_, m, false);
  set_.append("months.csv", months);
  nlohmann::ordered_json summary;
  for (const auto& [name, value] : r.summary.figures()) {
    summary[name] = name == "spin_up_days" ? Json(static_cast<int64_t>(value)) : Json(value);
  }
  summary["store"] = r.summary.hot ? "hot" : "chilled";
  set_.append("summary.json", summary.dump(2) + "\n");
  std::string periods = "start_h,end_h,direction,energy_in_kWh,energy_out_kWh,loss_kWh,limit_h\r\n";
  for (const tssim::OperationPeriod& p : r.operation.periods) {
    const char* direction = p.direction > 0 ? "down" : p.direction < 0 ? "up" : "standing";
    periods += shortest(p.startH) + "," + shortest(p.endH) + "," + direction + "," +
               shortest(p.energyInKWh) + "," + shortest(p.energyOutKWh) + "," +
               shortest(p.lossKWh) + "," + optional(p.limitH) + "\r\n";
  }
  set_.append("periods.csv", periods);
  const tssim::OperationLedger& l = r.operation.ledger;
  nlohmann::ordered_json ledger = {{"energy_in_kWh", l.energyInKWh},
                                   {"energy_out_kWh", l.energyOutKWh},
                                   {"loss_kWh", l.lossKWh},
                                   {"content_change_kWh", l.contentChangeKWh},
                                   {"residual_kWh", l.residualKWh()},
                                   {"steps", l.steps},
                                   {"shortened_steps", l.shortenedSteps}};
  set_.append("ledger.json", ledger.dump(2) + "\n");
  set_.append("report.html", plantReportPage(report_, plant_, r));
  set_.commit();
}

std::string plantSummaryLine(const std::string& title, const tssim::Plant& plant,
                             const tssim::PlantResult& r) {
  const tssim::PlantSummary& s = r.summary;
  const bool hot = s.hot;
  const char* duty = hot ? "heating" : "cooling";
  const char* source = sourceWord(plant);
  char text[1024];
  std::snprintf(text, sizeof text,
                "%s over %.0f days: the store delivered %.0f kWh of %s (charged %.0f kWh, %s "
                "%.1f kWh); the %s %.0f kWh, its peak %.0f kW against the load's %.0f kW; unmet "
                "%.1f kWh over %.1f h",
                title.empty() ? "the plant" : title.c_str(),
                plant.load.back().timeH / 24, s.tankKWh, duty, s.chargedKWh,
                hot ? "heat lost" : "heat gained", s.lossKWh, source, s.sourceKWh, s.peakSourceKW,
                s.peakLoadKW, s.unmetKWh, s.unmetHours);
  std::string line = text;
  if (s.priced) {
    std::snprintf(text, sizeof text, "; cost %.0f against %.0f without the store", s.cost,
                  s.aloneCost);
    line += text;
  }
  if (s.spinUpDays > 0) {
    line += "; the first day run " + std::to_string(s.spinUpDays) +
            " times before, to a periodic start (not counted)";
  }
  return line;
}

}  // namespace operate_app

/*
 * Turns a plant's run into its set of output files and a closing line of text. The constructor
 * starts series.csv, profiles.csv and periods.csv with their headers, so rows can only follow it.
 * Each sample becomes text in a buffer that is appended once it is large, and also goes to the
 * report; periods take the same double path. finish() flushes what is left, writes the files that
 * need the whole result and commits the set, so it comes last. The plant is held by reference and
 * has to outlive the object.
 */
#include "operate_app/plant_outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "operate_app/outputs.h"

namespace operate_app {
namespace {

using Json = nlohmann::ordered_json;

// Checked after a row has been added, so a buffer can pass this by the length of its last row.
constexpr size_t kBuffered = 1 << 20;    // bytes gathered before an append
constexpr double kReportPoints = 4000;   // at most about this many samples in the report

// A missing value becomes an empty field, which keeps it distinct from a real 0.
std::string optional(const std::optional<double>& v) {
  return v ? shortest(*v) : "";
}

// `field` after a comma (appended in place: GCC 12 misreads "," + a string).
void put(std::string& row, const std::string& field) {
  row += ',';
  row += field;
}

// The names are asked for with the same `days` flag as the fields in rollupRow; both have to agree
// or the columns shift.
std::string rollupHeader(const tssim::Plant& p, bool days) {
  std::string h;
  for (const std::string& name : tssim::plantRollupNames(p, days)) {
    if (!h.empty()) h += ',';
    h += name;
  }
  return h + "\r\n";
}

std::string rollupRow(const tssim::Plant& p, const tssim::PlantRollup& r, bool days) {
  std::string row;
  // A flag rather than row.empty(): if the first field were an empty text, the row would still be
  // empty at the second and its comma would be lost.
  bool first = true;
  for (const tssim::PlantField& f : tssim::plantRollupFields(p, r, days)) {
    if (!first) row += ',';
    first = false;
    if (const double* v = std::get_if<double>(&f)) row += shortest(*v);
    if (const std::string* t = std::get_if<std::string>(&f)) row += *t;
  }
  return row + "\r\n";
}

}  // namespace


PlantOutputs::PlantOutputs(const std::string& dir, bool force, const tssim::Plant& plant,
                           std::string title, double profileSeconds, double endH)
    : set_(dir, force), plant_(plant), profileSeconds_(profileSeconds) {
  report_.title = std::move(title);
  // Set before any sample or period arrives, because the report picks its outlet by it and
  // addPeriod() the sign of the loss. Supply at 80 against a return at 50 is hot; equal
  // temperatures count as chilled.
  report_.hot = plant.source.supplyTemp > plant.designReturnTemp;
  const std::string s = tssim::plantSourceWord(plant);
  // add() writes its fields in this order, so a column added here needs its field there.
  set_.append("series.csv", std::string(kSeriesHeader) + ",load_kW,tank_kW," + s +
                                "_kW,unmet_kW,surplus_kW,stored_kWh,state_of_charge,time\r\n");
  std::string header = "time_h";
  const int n = plant.operation.tank.nodes;
  for (int j = 0; j < n; ++j) {
    header += ',';
    // The height of each cell's centre, from the top cell down: a depth of 10 in 4 nodes gives
    // 8.75, 6.25, 3.75 and 1.25.
    header += shortest(plant.operation.tank.depth * (n - j - 0.5) / n);
  }
  set_.append("profiles.csv", header + "\r\n");
  set_.append("periods.csv",
              "start_h,end_h,direction,energy_in_kWh,energy_out_kWh,loss_kWh,limit_h\r\n");
  // The extra one is the sample at time 0. A run of 8760 h with output every 300 s has 105121
  // samples; over 4000 that is 26.3, rounded up to a stride of 27, which keeps 3894 points. A
  // short run keeps a stride of 1.
  const double samples = endH * 3600 / plant.operation.outputSeconds + 1;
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
  // Either buffer reaching the limit flushes both.
  if (series_.size() >= kBuffered || profiles_.size() >= kBuffered) {
    set_.append("series.csv", series_);
    set_.append("profiles.csv", profiles_);
    series_.clear();
    profiles_.clear();
  }
  // Every sample goes to the report for its daily envelopes; only each stride-th, from the first
  // on, is kept as a point. The count rises afterwards, so the first sample is number 0.
  report_.add(s, count_ % stride_ == 0);
  ++count_;
}

void PlantOutputs::addPeriod(const tssim::OperationPeriod& p) {
  const char* direction = p.direction > 0 ? "down" : p.direction < 0 ? "up" : "standing";
  // As in every file of a plant, loss_kWh is the heat a chilled store
  // gained (a hot one lost), positive.
  const double loss = report_.hot ? p.lossKWh : -p.lossKWh;
  periods_ += shortest(p.startH);
  for (const std::string& field :
       {shortest(p.endH), std::string(direction), shortest(p.energyInKWh),
        shortest(p.energyOutKWh), shortest(loss), optional(p.limitH)}) {
    put(periods_, field);
  }
  periods_ += "\r\n";
  if (periods_.size() >= kBuffered) {
    set_.append("periods.csv", periods_);
    periods_.clear();
  }
  // The page stops at its limit while the count goes on, so the page data still holds the true
  // total.
  if (report_.periods.size() < PlantReport::kPagePeriods) report_.periods.push_back(p);
  ++report_.periodCount;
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
    // The day count is cast to an integer so that the JSON shows 3 and not 3.0.
    summary[name] = name == "spin_up_days" ? Json(static_cast<int64_t>(value)) : Json(value);
  }
  summary["store"] = r.summary.hot ? "hot" : "chilled";
  set_.append("summary.json", summary.dump(2) + "\n");
  // Periods still held in the result go through addPeriod() before the last append and before the
  // page is built, so that both include them.
  for (const tssim::OperationPeriod& p : r.operation.periods) addPeriod(p);
  set_.append("periods.csv", periods_);
  periods_.clear();
  set_.append("ledger.json", ledgerText(r.operation.ledger));
  set_.append("report.html", plantReportPage(report_, plant_, r));
  // Last, once every file of the set has been appended.
  set_.commit();
}

std::string plantSummaryLine(const std::string& title, const tssim::Plant& plant,
                             const tssim::PlantResult& r, double endH) {
  const tssim::PlantSummary& s = r.summary;
  const bool hot = s.hot;
  const char* duty = hot ? "heating" : "cooling";
  const char* source = tssim::plantSourceWord(plant);
  char text[1024];
  // snprintf stops at the buffer's size, so a very long title cuts the sentence short.
  std::snprintf(text, sizeof text,
                "%s over %.0f days: the store delivered %.0f kWh of %s (charged %.0f kWh, %s "
                "%.1f kWh); the %s %.0f kWh, its peak %.0f kW against the load's %.0f kW; unmet "
                "%.1f kWh over %.1f h",
                title.empty() ? "the plant" : title.c_str(),
                endH / 24, s.tankKWh, duty, s.chargedKWh,
                hot ? "heat lost" : "heat gained", s.lossKWh, source, s.sourceKWh, s.peakSourceKW,
                s.peakLoadKW, s.unmetKWh, s.unmetHours);
  std::string line = text;
  if (s.priced) {
    // The buffer is used again here, which works because `line` already holds a copy of the first
    // part.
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

/*
 * Turns a run's samples and periods into CSV text, gathered in memory and handed to the OutputSet
 * in large blocks, while a thinned copy is kept for the report page. The constructor writes the
 * CSV headers, so it fixes the column order that the row functions must follow. During the run
 * add() and addPeriod() fill the buffers, in step with the counters that decide what the page
 * keeps. finish() must come last: it empties the buffers, adds the ledger and the page, and
 * commits. A run that ends without it leaves the set uncommitted, and the OutputSet's destructor
 * discards the new files.
 */
#include "operate_app/outputs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "operate_app/report_page.h"

namespace operate_app {
namespace {

constexpr size_t kBuffered = 1 << 20;    // bytes gathered before an append
constexpr int64_t kReportSamples = 600;  // at most this many in the report

// An absent value becomes an empty field, so the columns after it keep their places.
std::string optional(const std::optional<double>& v) {
  return v ? shortest(*v) : "";
}

}  // namespace

// seriesRow() writes its twelve fields in this order; a column added here needs its field there
// too.
const char* const kSeriesHeader =
    "time_h,flow_rate_m3h,inlet_temp_C,outlet_temp_C,top_temp_C,bottom_temp_C,mean_temp_C,"
    "energy_kWh,loss_kW,mix_number,thermocline_m,exergy_kWh";

// Adding 0.0 turns a negative zero into plain zero, so "-0" is never written. The 32 characters
// hold any double in its shortest form.
std::string shortest(double v) {
  if (std::isnan(v)) return "nan";  // without the sign bit some systems show
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, v + 0.0);
  return error == std::errc() ? std::string(text, end) : std::string();
}

// op is kept by reference and read again in finish(), so it must outlive this object.
Outputs::Outputs(const std::string& dir, bool force, const tssim::Operation& op,
                 std::string title, double endH)
    : set_(dir, force), title_(std::move(title)), op_(op) {
  set_.append("series.csv", std::string(kSeriesHeader) + "\r\n");
  // The profiles' header: each node's centre height above the bottom.
  std::string header = "time_h";
  const int n = op.tank.nodes;
  for (int j = 0; j < n; ++j) {
    header += ',';
    // Node 0 is the top one: a 4 m tank of 4 nodes gives 3.5, 2.5, 1.5 and 0.5.
    header += shortest(op.tank.depth * (n - j - 0.5) / n);
  }
  set_.append("profiles.csv", header + "\r\n");
  set_.append("periods.csv",
              "start_h,end_h,direction,energy_in_kWh,energy_out_kWh,loss_kWh,figure_of_merit,"
              "limit_h,Qs,Etas,cycle_figure_of_merit,delivered_before_limit_kWh,inlet_froude,"
              "inlet_reynolds\r\n");
  const double samples = endH * 3600 / op.outputSeconds + 1;
  // A year of 8760 h sampled every 600 s has 52561 samples; divided by 600 and rounded up, the
  // stride is 88, which keeps 598. The lower bound keeps a short run's stride at 1, and the upper
  // one keeps the cast within int64_t.
  stride_ = static_cast<int64_t>(std::clamp(std::ceil(samples / kReportSamples), 1.0, 1e15));
}

std::string seriesRow(const tssim::OperationSample& s) {
  std::string row = shortest(s.timeH);
  const auto put = [&](const std::string& field) {
    row += ',';
    row += field;
  };
  for (double v : {s.flowRate, s.inletTemp, s.outletTemp, s.topTemp, s.bottomTemp, s.meanTemp,
                   s.energyKWh, s.lossKW}) {
    put(shortest(v));
  }
  put(optional(s.mix));
  put(shortest(s.thermoclineM));
  put(shortest(s.exergyKWh));
  return row;
}

std::string profileRow(const tssim::OperationSample& s) {
  std::string row = shortest(s.timeH);
  for (double t : s.profile) {
    row += ',';
    row += shortest(t);
  }
  return row + "\r\n";
}

// The allowance absorbs rounding in the hours and grows with the count of intervals: at hour 8760
// of an hourly interval it is 8.76e-6 of an interval. Time 0 is on every interval.
bool onInterval(double timeH, double seconds) {
  const double k = timeH * 3600 / seconds;
  return std::fabs(k - std::round(k)) <= 1e-9 * std::max(1.0, k);
}

void Outputs::add(const tssim::OperationSample& s) {
  const std::string row = seriesRow(s) + "\r\n";
  series_ += row;
  if (onInterval(s.timeH, profileSeconds_)) profiles_ += profileRow(s);
  // Either buffer reaching the limit sends both.
  if (profiles_.size() >= kBuffered || series_.size() >= kBuffered) {
    set_.append("series.csv", series_);
    set_.append("profiles.csv", profiles_);
    series_.clear();
    profiles_.clear();
  }
  // Keeps samples 0, 88, 176 and so on for a stride of 88. The day envelopes take every sample, so
  // a peak between two kept ones still reaches the report.
  if (count_++ % stride_ == 0) kept_.push_back(s);
  days_.add(s);
}

void Outputs::addPeriod(const tssim::OperationPeriod& p) {
  const char* direction = p.direction > 0 ? "down" : p.direction < 0 ? "up" : "standing";
  periods_ += shortest(p.startH) + "," + shortest(p.endH) + "," + direction + "," +
              shortest(p.energyInKWh) + "," + shortest(p.energyOutKWh) + "," +
              shortest(p.lossKWh) + "," + optional(p.figureOfMerit) + "," + optional(p.limitH) +
              "," + optional(p.qs) + "," + optional(p.etas) + "," +
              optional(p.cycleFigureOfMerit) + "," + optional(p.deliveredBeforeLimitKWh) + "," +
              optional(p.froude) + "," + optional(p.reynolds) + "\r\n";
  if (periods_.size() >= kBuffered) {
    set_.append("periods.csv", periods_);
    periods_.clear();
  }
  // The page's list stops at kPagePeriods while the count goes on, so reportPage() gets the true
  // total beside the shortened list.
  if (pagePeriods_.size() < kPagePeriods) pagePeriods_.push_back(p);
  ++periodCount_;
}

std::string ledgerText(const tssim::OperationLedger& l) {
  // ordered_json keeps the keys in the order written here; the plain json type would sort them by
  // name.
  const nlohmann::ordered_json ledger = {{"energy_in_kWh", l.energyInKWh},
                                         {"energy_out_kWh", l.energyOutKWh},
                                         {"loss_kWh", l.lossKWh},
                                         {"content_change_kWh", l.contentChangeKWh},
                                         {"residual_kWh", l.residualKWh()},
                                         {"steps", l.steps},
                                         {"shortened_steps", l.shortenedSteps}};
  return ledger.dump(2) + "\n";
}

void Outputs::finish(const tssim::OperationResult& r) {
  set_.append("series.csv", series_);
  set_.append("profiles.csv", profiles_);
  series_.clear();
  profiles_.clear();
  // Periods in r go the same way as those added during the run, so one already passed to
  // addPeriod() must not be in r too, or it is written and counted twice. This has to precede the
  // last append to periods.csv.
  for (const tssim::OperationPeriod& p : r.periods) addPeriod(p);
  set_.append("periods.csv", periods_);
  periods_.clear();
  set_.append("ledger.json", ledgerText(r.ledger));
  set_.append("report.html",
              reportPage(title_, op_, kept_, days_, pagePeriods_, periodCount_, r.ledger));
  // Nothing in the output directory is replaced before this call, so a failure in any append above
  // leaves the earlier set as it was.
  set_.commit();
}

}  // namespace operate_app

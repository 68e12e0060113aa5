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

std::unique_ptr<tssim::port::ReplacingFile> openFile(const std::string& path) {
  tssim::port::WriteResult failure;
  auto file = tssim::port::ReplacingFile::open(path, failure);
  if (!file) throw std::runtime_error(path + ": " + failure.reason);
  return file;
}

void commit(tssim::port::ReplacingFile& file, const std::string& path) {
  const tssim::port::WriteResult r = file.commit();
  if (!r.ok()) throw std::runtime_error(path + ": " + r.reason);
}

void replace(const std::string& path, const std::string& bytes) {
  const tssim::port::WriteResult r = tssim::port::replaceFile(path, bytes);
  if (!r.ok()) throw std::runtime_error(path + ": " + r.reason);
}

std::string optional(const std::optional<double>& v) {
  return v ? shortest(*v) : "";
}

}  // namespace

std::string shortest(double v) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, v + 0.0);
  return error == std::errc() ? std::string(text, end) : std::string();
}

Outputs::Outputs(const std::string& dir, const tssim::Operation& op, std::string title)
    : dir_(dir), title_(std::move(title)), op_(op) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error(dir + ": " + ec.message());
  series_ = openFile(dir + "/series.csv");
  profiles_ = openFile(dir + "/profiles.csv");
  series_->append(
      "time_h,flow_rate_m3h,inlet_temp_C,outlet_temp_C,top_temp_C,bottom_temp_C,mean_temp_C,"
      "energy_kWh,loss_kW,mix_number,thermocline_m,exergy_kWh\r\n");
  // The profiles' header: each node's centre height above the bottom.
  std::string header = "time_h";
  const int n = op.tank.nodes;
  for (int j = 0; j < n; ++j) {
    header += ',';
    header += shortest(op.tank.depth * (n - j - 0.5) / n);
  }
  profiles_->append(header + "\r\n");
  // (Held below 1e18 before the conversion: the run refuses such a count,
  // but only after this is made.)
  const double samples = op.schedule.back().timeH * 3600 / op.outputSeconds + 1;
  const double stride = std::ceil(samples / kReportSamples);
  stride_ = stride >= 1 && stride < 1e18 ? static_cast<int64_t>(stride) : 1;
}

void Outputs::add(const tssim::OperationSample& s) {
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
  row += "\r\n";
  series_->append(row);
  buffer_ += shortest(s.timeH);
  for (double t : s.profile) {
    buffer_ += ',';
    buffer_ += shortest(t);
  }
  buffer_ += "\r\n";
  if (buffer_.size() >= kBuffered) {
    profiles_->append(buffer_);
    buffer_.clear();
  }
  if (count_++ % stride_ == 0) kept_.push_back(s);
}

void Outputs::finish(const tssim::OperationResult& r) {
  profiles_->append(buffer_);
  buffer_.clear();
  commit(*series_, dir_ + "/series.csv");
  commit(*profiles_, dir_ + "/profiles.csv");
  std::string periods =
      "start_h,end_h,direction,energy_in_kWh,energy_out_kWh,loss_kWh,figure_of_merit,limit_h,Qs,"
      "Etas,cycle_figure_of_merit,delivered_before_limit_kWh,inlet_froude,inlet_reynolds\r\n";
  for (const tssim::OperationPeriod& p : r.periods) {
    const char* direction = p.direction > 0 ? "down" : p.direction < 0 ? "up" : "standing";
    periods += shortest(p.startH) + "," + shortest(p.endH) + "," + direction + "," +
               shortest(p.energyInKWh) + "," + shortest(p.energyOutKWh) + "," +
               shortest(p.lossKWh) + "," + optional(p.figureOfMerit) + "," + optional(p.limitH) +
               "," + optional(p.qs) + "," + optional(p.etas) + "," +
               optional(p.cycleFigureOfMerit) + "," + optional(p.deliveredBeforeLimitKWh) + "," +
               optional(p.froude) + "," + optional(p.reynolds) + "\r\n";
  }
  replace(dir_ + "/periods.csv", periods);
  const tssim::OperationLedger& l = r.ledger;
  nlohmann::ordered_json ledger = {{"energy_in_kWh", l.energyInKWh},
                                   {"energy_out_kWh", l.energyOutKWh},
                                   {"loss_kWh", l.lossKWh},
                                   {"content_change_kWh", l.contentChangeKWh},
                                   {"residual_kWh", l.residualKWh()},
                                   {"steps", l.steps},
                                   {"shortened_steps", l.shortenedSteps}};
  replace(dir_ + "/ledger.json", ledger.dump(2) + "\n");
  replace(dir_ + "/report.html", reportPage(title_, op_, kept_, r));
}

}  // namespace operate_app

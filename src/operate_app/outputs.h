#pragma once
// What tssim-operate writes in its directory, as one set (output_set.h):
// series.csv and profiles.csv as the samples come, periods.csv as the
// periods close, ledger.json and report.html at the end.

#include <memory>
#include <string>
#include <vector>

#include "operate_app/output_set.h"
#include "operate_app/report_page.h"
#include "tssim/operate.h"

namespace operate_app {

class Outputs {
 public:
  // Begins the set in `dir` (OutputSet's rules and refusals) for a run of
  // `endH` hours; throws std::runtime_error naming the file that cannot be
  // written.
  Outputs(const std::string& dir, bool force, const tssim::Operation& op, std::string title,
          double endH);
  void add(const tssim::OperationSample& s);
  // A period as it closes (operate()'s PeriodSink); the page keeps the first.
  void addPeriod(const tssim::OperationPeriod& p);
  // Writes the rest (and any periods `r` holds) and puts the set in place.
  void finish(const tssim::OperationResult& r);
  int64_t periodCount() const { return periodCount_; }
  const OutputSet& set() const { return set_; }
  // profiles.csv's rows: every sample at a multiple of this (an hour unless told).
  void setProfileInterval(double seconds) { profileSeconds_ = seconds; }

 private:
  OutputSet set_;
  std::string title_;
  const tssim::Operation& op_;
  std::string series_, profiles_;  // gathered before an append
  // What the report draws: at most a few hundred samples (every
  // `stride_`-th), and every sample's envelope a day at a time.
  std::vector<tssim::OperationSample> kept_;
  int64_t stride_ = 1, count_ = 0;
  DayEnvelopes days_;
  std::string periods_;                           // gathered before an append
  std::vector<tssim::OperationPeriod> pagePeriods_;  // the first, for the page
  int64_t periodCount_ = 0;
  double profileSeconds_ = 3600;
};

// The shortest decimal that reads back as the same double.
std::string shortest(double v);
// series.csv's fields of a sample (without the line's end); profiles.csv's
// row; whether a time (h) falls on a multiple of an interval (s).
std::string seriesRow(const tssim::OperationSample& s);
std::string profileRow(const tssim::OperationSample& s);
bool onInterval(double timeH, double seconds);
// ledger.json's text: the physics' count of the heat through the tank.
std::string ledgerText(const tssim::OperationLedger& ledger);
// series.csv's header (without the line's end).
extern const char* const kSeriesHeader;

}  // namespace operate_app

#pragma once
// report.html of an operation on a schedule: one self-contained page (its
// script, ECharts built from report/ as the plant's page is, and its data
// embedded; nothing fetched) with the ledger, the temperatures and the
// energy over time (each day's lowest and highest for runs of more than ten
// days), a time–height heat map of the tank, and the first periods.

#include <string>
#include <vector>

#include "tssim/operate.h"

namespace operate_app {

// What the page draws a day at a time (days of 24 h from the start), from
// every sample: the temperatures' and the energy's lowest and highest, and
// the day's mean profile in at most 30 bands of height.
class DayEnvelopes {
 public:
  static constexpr int kBands = 30;
  void add(const tssim::OperationSample& s);
  struct Day {
    double startH = 0;
    double outletLo = 0, outletHi = 0, topLo = 0, topHi = 0, bottomLo = 0, bottomHi = 0;
    double energyLo = 0, energyHi = 0;
    std::vector<double> bands;  // the mean of each band's cells, from the top down
    int64_t samples = 0;
  };
  const std::vector<Day>& days() const { return days_; }

 private:
  std::vector<Day> days_;
};

// The periods a page shows: the first so many (periods.csv holds them all).
inline constexpr size_t kPagePeriods = 500;

std::string reportPage(const std::string& title, const tssim::Operation& op,
                       const std::vector<tssim::OperationSample>& samples,
                       const DayEnvelopes& days,
                       const std::vector<tssim::OperationPeriod>& firstPeriods,
                       int64_t periodCount, const tssim::OperationLedger& l);

}  // namespace operate_app

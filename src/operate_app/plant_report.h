#pragma once
// A plant's report.html: one self-contained page (its script, ECharts, and
// its data embedded; nothing fetched) that answers at a glance: the
// headline in the designer's words, the days' stacked bars of what served
// the load, the temperatures against the supply limit (daily envelopes for
// runs of more than ten days), the months, the first periods.

#include <string>
#include <vector>

#include "tssim/plant.h"

namespace operate_app {

// What the page draws, gathered as the samples come: at most a few
// thousand samples, one envelope a day.
struct PlantReport {
  std::string title;
  bool hot = false;
  struct Point {  // outlet: the supply end's temperature
    double clockH, outlet, top, bottom, soc, load, tank, source, unmet;
  };
  std::vector<Point> points;
  struct Envelope {
    double clockH;  // the day's midnight
    double outletLo, outletHi, topLo, topHi, bottomLo, bottomHi, socLo, socHi;
  };
  std::vector<Envelope> days;
  std::vector<tssim::OperationPeriod> periods;  // the first, for the page
  int64_t periodCount = 0;
  static constexpr size_t kPagePeriods = 200;  // periods.csv holds them all
  void add(const tssim::PlantSample& s, bool keep);
};

std::string plantReportPage(const PlantReport& report, const tssim::Plant& plant,
                            const tssim::PlantResult& r);

}  // namespace operate_app

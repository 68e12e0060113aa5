/*
 * Builds the page for an operation on a schedule from the samples, the daily envelopes and the
 * first periods. DayEnvelopes::add() takes the samples in time order and keeps, for each day, the
 * extremes and a running sum of the banded profile. reportPage() divides those sums by the day's
 * sample count, so the stored bands are not means until then. Profiles of single samples are
 * reduced by the same banding, which keeps the two kinds of heat map alike in height.
 */
#include "operate_app/report_page.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "operate_app/page_shell.h"

namespace operate_app {
namespace {

using Json = nlohmann::ordered_json;

// The mean of each band of cells (from the top down), at most `bands` of them.
std::vector<double> bandsOf(const std::vector<double>& profile, int bands) {
  const int n = static_cast<int>(profile.size());
  // Never more bands than cells, so each band has at least one cell and the division below has no
  // zero. An empty profile gives an empty result.
  const int rows = std::min(n, bands);
  std::vector<double> out(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    // Integer division spreads the remainder: 100 cells in 30 bands give cells 0 to 2, 3 to 5,
    // then 6 to 9. Each band starts where the one before ended, so no cell is skipped or counted
    // twice.
    const int first = row * n / rows, last = (row + 1) * n / rows;
    double sum = 0;
    for (int j = first; j < last; ++j) sum += profile[static_cast<size_t>(j)];
    out[static_cast<size_t>(row)] = sum / (last - first);
  }
  return out;
}

Json optionalJson(const std::optional<double>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

void DayEnvelopes::add(const tssim::OperationSample& s) {
  // A sample ends the output interval before it: it belongs to that
  // interval's day (the first, at time 0, to the first day).
  const double at = days_.empty() ? s.timeH : s.timeH - 1e-9;
  // The day is named by its start: a sample at 24 h falls to the day at 0, one at 25 h to the day
  // at 24. A second sample at time 0 would land at -24 without the lower bound.
  const double start = std::max(0.0, std::floor(at / 24) * 24);
  const std::vector<double> bands = bandsOf(s.profile, kBands);
  if (days_.empty() || days_.back().startH != start) {
    Day d;
    d.startH = start;
    d.outletLo = d.outletHi = s.outletTemp;
    d.topLo = d.topHi = s.topTemp;
    d.bottomLo = d.bottomHi = s.bottomTemp;
    d.energyLo = d.energyHi = s.energyKWh;
    // The first profile starts the sum, and the sample count starts at 1 to match.
    d.bands = bands;
    d.samples = 1;
    days_.push_back(std::move(d));
    return;
  }
  Day& d = days_.back();
  d.outletLo = std::min(d.outletLo, s.outletTemp);
  d.outletHi = std::max(d.outletHi, s.outletTemp);
  d.topLo = std::min(d.topLo, s.topTemp);
  d.topHi = std::max(d.topHi, s.topTemp);
  d.bottomLo = std::min(d.bottomLo, s.bottomTemp);
  d.bottomHi = std::max(d.bottomHi, s.bottomTemp);
  d.energyLo = std::min(d.energyLo, s.energyKWh);
  d.energyHi = std::max(d.energyHi, s.energyKWh);
  // Added up, not averaged. Both sizes bound the loop, so a profile with fewer bands cannot be
  // read past its end.
  for (size_t k = 0; k < d.bands.size() && k < bands.size(); ++k) d.bands[k] += bands[k];
  ++d.samples;
}

std::string reportPage(const std::string& title, const tssim::Operation& op,
                       const std::vector<tssim::OperationSample>& samples,
                       const DayEnvelopes& days,
                       const std::vector<tssim::OperationPeriod>& firstPeriods,
                       int64_t periodCount, const tssim::OperationLedger& l) {
  Json data;
  data["kind"] = "schedule";
  data["title"] = title;
  data["ambient"] = op.tank.ambientTemp;
  data["supplyLimit"] = optionalJson(op.supplyLimitTemp);
  data["depth"] = op.tank.depth;
  Json points = Json::array(), profiles = Json::array();
  for (const tssim::OperationSample& s : samples) {
    points.push_back(Json::array({s.timeH, s.outletTemp, s.inletTemp, s.topTemp, s.bottomTemp,
                                  s.meanTemp, s.energyKWh}));
    // Pushed in step with the points, so the same index in both arrays is the same sample.
    profiles.push_back(bandsOf(s.profile, DayEnvelopes::kBands));
  }
  data["points"] = points;
  data["profiles"] = profiles;
  Json envelopes = Json::array(), dayProfiles = Json::array();
  for (const DayEnvelopes::Day& d : days.days()) {
    envelopes.push_back(Json::array({d.startH, d.outletLo, d.outletHi, d.topLo, d.topHi, d.bottomLo,
                                     d.bottomHi, d.energyLo, d.energyHi}));
    // A copy, as the envelopes are const and their sums have to stay sums. A day exists only once
    // a sample has opened it, so the count is at least 1.
    std::vector<double> mean = d.bands;
    for (double& v : mean) v /= static_cast<double>(d.samples);
    dayProfiles.push_back(mean);
  }
  data["envelopes"] = envelopes;
  data["dayProfiles"] = dayProfiles;
  Json periods = Json::array();
  // The caller may pass more periods than the page shows; the rest are dropped here, and
  // periodCount carries the caller's total.
  for (size_t i = 0; i < firstPeriods.size() && i < kPagePeriods; ++i) {
    const tssim::OperationPeriod& p = firstPeriods[i];
    periods.push_back(Json::array({p.startH, p.endH, p.direction, p.energyInKWh, p.energyOutKWh,
                                   p.lossKWh, optionalJson(p.figureOfMerit), optionalJson(p.limitH),
                                   optionalJson(p.qs), optionalJson(p.etas)}));
  }
  data["periods"] = periods;
  data["periodCount"] = periodCount;
  data["ledger"] = {{"in", l.energyInKWh},       {"out", l.energyOutKWh},
                    {"loss", l.lossKWh},         {"change", l.contentChangeKWh},
                    {"residual", l.residualKWh()}, {"steps", l.steps},
                    {"shortened", l.shortenedSteps}};
  // As the title comes from outside, invalid UTF-8 is replaced here and does not make dump()
  // throw.
  return operatePage(title.empty() ? "tssim-operate" : title,
                     data.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace operate_app

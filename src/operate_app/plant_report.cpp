/*
 * Gathers what a plant's page draws and renders it as JSON inside the page. add() takes each
 * sample in time order, folds it into the envelope of its day and, when told to keep it, stores it
 * as a point as well. plantReportPage() then joins these with the run's rollups, summary and
 * ledger. Rows are written as bare arrays, so their meaning rests on position alone and a changed
 * order has to be matched where the page reads them.
 */
#include "operate_app/plant_report.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "operate_app/plant_outputs.h"
#include "operate_app/page_shell.h"

namespace operate_app {
namespace {

using Json = nlohmann::ordered_json;

// A missing value becomes null, so that it cannot be read as a zero.
Json optionalJson(const std::optional<double>& v) {
  return v ? Json(*v) : Json(nullptr);
}

Json rollupJson(const tssim::PlantRollup& r) {
  return Json::array({r.clockH, r.loadKWh, r.tankKWh, r.sourceKWh, r.unmetKWh, r.unmetHours,
                      r.peakSourceKW, r.peakSourceClockH, optionalJson(r.limitClockH),
                      r.chargedKWh, r.lossKWh, optionalJson(r.figureOfMerit), r.utilisation,
                      r.electricKWh, r.peakElectricKW, r.cost});
}

}  // namespace

void PlantReport::add(const tssim::PlantSample& s, bool keep) {
  // The water served: the supply end's (the bottom of a chilled store, the top of a hot one).
  const double outlet = hot ? s.tank.topTemp : s.tank.bottomTemp, soc = s.stateOfCharge;
  if (keep) {
    points.push_back({s.clockH, outlet, s.tank.topTemp, s.tank.bottomTemp, soc, s.loadKW, s.tankKW,
                      s.sourceKW, s.unmetKW});
  }
  // A sample ends the interval before it: it belongs to the day that interval is in
  // (the first, at the start, to its own).
  const double at = days.empty() ? s.clockH : s.clockH - 1e-9;
  // A sample at 24.0 h is taken as just before 24, so its midnight is 0 and it closes the first
  // day; one at 24.5 h opens the day at 24. Only a run's first sample at 24.0 h goes straight to
  // the day at 24.
  const double midnight = std::floor(at / 24) * 24;
  // Comparing doubles exactly works here, as both sides are whole multiples of 24 computed the
  // same way. Only the last day is looked at, so samples have to come in time order.
  if (days.empty() || days.back().clockH != midnight) {
    // The day's first sample is both the lowest and the highest so far, so no artificial starting
    // extreme can show on the page.
    days.push_back({midnight, outlet, outlet, s.tank.topTemp, s.tank.topTemp, s.tank.bottomTemp,
                    s.tank.bottomTemp, soc, soc});
    return;
  }
  Envelope& d = days.back();
  d.outletLo = std::min(d.outletLo, outlet);
  d.outletHi = std::max(d.outletHi, outlet);
  d.topLo = std::min(d.topLo, s.tank.topTemp);
  d.topHi = std::max(d.topHi, s.tank.topTemp);
  d.bottomLo = std::min(d.bottomLo, s.tank.bottomTemp);
  d.bottomHi = std::max(d.bottomHi, s.tank.bottomTemp);
  d.socLo = std::min(d.socLo, soc);
  d.socHi = std::max(d.socHi, soc);
}

std::string plantReportPage(const PlantReport& report, const tssim::Plant& plant,
                            const tssim::PlantResult& r) {
  Json data;
  data["title"] = report.title;
  data["hot"] = r.summary.hot;
  data["source"] = tssim::plantSourceWord(plant);
  data["supplyLimit"] = plant.supplyLimitTemp;
  data["supplyTemp"] = plant.source.supplyTemp;
  data["designReturn"] = plant.designReturnTemp;
  data["capacityKW"] = plant.source.capacityKW;
  data["limitKW"] = optionalJson(plant.source.limitKW);
  data["electric"] = r.summary.electric;
  data["priced"] = r.summary.priced;
  Json summary;
  for (const auto& [name, value] : r.summary.figures()) {
    // An integer for the day count, as in summary.json.
    summary[name] = name == "spin_up_days" ? Json(static_cast<int64_t>(value)) : Json(value);
  }
  data["summary"] = summary;
  Json days = Json::array(), months = Json::array();
  for (const tssim::PlantRollup& d : r.days) days.push_back(rollupJson(d));
  for (const tssim::PlantRollup& m : r.months) months.push_back(rollupJson(m));
  data["days"] = days;
  data["months"] = months;
  Json envelopes = Json::array();
  for (const PlantReport::Envelope& e : report.days) {
    envelopes.push_back(Json::array({e.clockH, e.outletLo, e.outletHi, e.topLo, e.topHi, e.bottomLo,
                                     e.bottomHi, e.socLo, e.socHi}));
  }
  data["envelopes"] = envelopes;
  Json points = Json::array();
  for (const PlantReport::Point& p : report.points) {
    points.push_back(
        Json::array({p.clockH, p.outlet, p.top, p.bottom, p.soc, p.load, p.tank, p.source, p.unmet}));
  }
  data["points"] = points;
  Json periods = Json::array();
  for (const tssim::OperationPeriod& p : report.periods) {
    // Period times count from the run's start, while the points and days use the clock, so the
    // start is added: with a start at 6 h, a period from 2 to 5 h is drawn from 8 to 11 h. The
    // loss changes sign for a chilled store, so that heat gained is positive as in periods.csv.
    periods.push_back(Json::array({plant.startClockH + p.startH, plant.startClockH + p.endH,
                                   p.direction, p.energyInKWh, p.energyOutKWh,
                                   report.hot ? p.lossKWh : -p.lossKWh,
                                   p.limitH ? Json(plant.startClockH + *p.limitH) : Json(nullptr)}));
  }
  data["periods"] = periods;
  // The total, which can exceed the number of periods listed above.
  data["periodCount"] = report.periodCount;
  const tssim::OperationLedger& l = r.operation.ledger;
  data["ledger"] = {{"in", l.energyInKWh}, {"out", l.energyOutKWh}, {"loss", l.lossKWh},
                    {"change", l.contentChangeKWh}, {"residual", l.residualKWh()},
                    {"steps", l.steps}};
  // The JSON is written compactly, and bytes that are not valid UTF-8, in a title for instance,
  // are replaced; the default handler would throw and lose the page.
  return operatePage(report.title.empty() ? "tssim-operate: a plant" : report.title,
                     data.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace operate_app

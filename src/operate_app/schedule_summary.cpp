#include "operate_app/schedule_summary.h"

#include <cstdio>

namespace operate_app {

ScheduleTotals::ScheduleTotals(const tssim::Operation& op) {
  double start = op.tank.initialTemp;
  if (!op.tank.initialProfile.empty()) {
    start = 0;
    for (double t : op.tank.initialProfile) start += t;
    start /= static_cast<double>(op.tank.initialProfile.size());
  }
  chilled_ = start < op.tank.ambientTemp;
}

// The ledger counts heat from the ambient temperature. Over a period the
// tank takes in `in` and lets out `out`: in − out is the heat it gained
// from its flows. A chilled store that gains heat from its flows has
// delivered cooling (warm return in, cold supply out); one that loses heat
// to them was charged. A hot store the other way round.
void ScheduleTotals::add(const tssim::OperationPeriod& p) {
  const double gained = p.energyInKWh - p.energyOutKWh;
  const double served = chilled_ ? gained : -gained;
  (served > 0 ? delivered_ : charged_) += served > 0 ? served : -served;
}

std::string scheduleSummaryLine(const std::string& title, double endH,
                                const tssim::OperationResult& r, const ScheduleTotals& totals,
                                int64_t periods) {
  const tssim::OperationLedger& l = r.ledger;
  const bool chilled = totals.chilled();
  // The store's charge: the cooling (heat) it holds more at the end.
  const double stored = chilled ? -l.contentChangeKWh : l.contentChangeKWh;
  char text[1024];
  std::snprintf(text, sizeof text,
                "%s over %.1f h in %lld steps: the store delivered %.1f kWh of %s, was charged "
                "with %.1f kWh, %s %.2f kWh, and holds %+.1f kWh more (ledger residual %.3g kWh); "
                "%lld periods",
                title.empty() ? "the tank" : title.c_str(), endH, static_cast<long long>(l.steps),
                totals.deliveredKWh(), chilled ? "cooling" : "heat", totals.chargedKWh(),
                chilled ? "gained heat" : "lost heat", chilled ? -l.lossKWh : l.lossKWh, stored,
                l.residualKWh(), static_cast<long long>(periods));
  return text;
}

}  // namespace operate_app

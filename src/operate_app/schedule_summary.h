#pragma once
// The closing line of a schedule's run, in the store's words: what it
// delivered and was charged with, the heat it gained (a chilled store) or
// lost (a hot one), the ledger's residual.

#include <cstdint>
#include <string>

#include "tssim/operate.h"

namespace operate_app {

// The periods' energies gathered as they close.
class ScheduleTotals {
 public:
  // Chilled when the tank starts colder than its surroundings.
  explicit ScheduleTotals(const tssim::Operation& op);
  void add(const tssim::OperationPeriod& p);
  bool chilled() const { return chilled_; }
  double deliveredKWh() const { return delivered_; }
  double chargedKWh() const { return charged_; }

 private:
  bool chilled_;
  double delivered_ = 0, charged_ = 0;
};

std::string scheduleSummaryLine(const std::string& title, double endH,
                                const tssim::OperationResult& r, const ScheduleTotals& totals,
                                int64_t periods);

}  // namespace operate_app

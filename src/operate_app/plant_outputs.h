#pragma once
// What tssim-operate writes for a plant, as one set (output_set.h):
// series.csv (the tank's columns, then the plant's) and profiles.csv as the
// samples come; days.csv, months.csv, summary.json, periods.csv,
// ledger.json and report.html at the end. Memory does not grow with the
// run's length beyond its days: the report keeps at most a few thousand
// samples and a few hundred periods.

#include <string>
#include <vector>

#include "operate_app/output_set.h"
#include "operate_app/plant_report.h"
#include "tssim/plant.h"

namespace operate_app {

class PlantOutputs {
 public:
  // `endH`: the load's last time, where the run ends.
  PlantOutputs(const std::string& dir, bool force, const tssim::Plant& plant, std::string title,
               double profileSeconds, double endH);
  void add(const tssim::PlantSample& s);
  // A period as it closes (runPlant's period sink); the page keeps the first.
  void addPeriod(const tssim::OperationPeriod& p);
  // Writes the rest (and any periods `r` holds) and puts the set in place.
  void finish(const tssim::PlantResult& r);
  const OutputSet& set() const { return set_; }

 private:
  OutputSet set_;
  const tssim::Plant& plant_;
  double profileSeconds_;
  std::string series_, profiles_;
  PlantReport report_;
  std::string periods_;  // gathered before an append
  int64_t stride_ = 1, count_ = 0;
};

// The summary line for standard output, in the store's words.
std::string plantSummaryLine(const std::string& title, const tssim::Plant& plant,
                             const tssim::PlantResult& r, double endH);

}  // namespace operate_app

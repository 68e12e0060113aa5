#pragma once
// What tssim-operate writes in its directory, as one set (output_set.h):
// series.csv and profiles.csv as the samples come, periods.csv, ledger.json
// and report.html at the end.

#include <memory>
#include <string>
#include <vector>

#include "operate_app/output_set.h"
#include "tssim/operate.h"

namespace operate_app {

class Outputs {
 public:
  // Begins the set in `dir` (OutputSet's rules and refusals); throws
  // std::runtime_error naming the file that cannot be written.
  Outputs(const std::string& dir, bool force, const tssim::Operation& op, std::string title);
  void add(const tssim::OperationSample& s);
  // Writes the rest and puts the set in place.
  void finish(const tssim::OperationResult& r);
  const OutputSet& set() const { return set_; }

 private:
  OutputSet set_;
  std::string title_;
  const tssim::Operation& op_;
  std::string series_, profiles_;  // gathered before an append
  // What the report draws: every sample's scalars, and at most a few hundred
  // profiles for its heat map (every `stride_`-th).
  std::vector<tssim::OperationSample> kept_;
  std::vector<double> times_, outlet_, mean_, energy_;
  int64_t stride_ = 1, count_ = 0;
};

// The shortest decimal that reads back as the same double.
std::string shortest(double v);

}  // namespace operate_app

#pragma once
// What tssim-operate writes in its directory: series.csv and profiles.csv
// as the samples come (each file replaced whole once it is complete),
// periods.csv, ledger.json and report.html at the end.

#include <memory>
#include <string>
#include <vector>

#include "port/file.h"
#include "tssim/operate.h"

namespace operate_app {

class Outputs {
 public:
  // Opens the two streamed files in `dir` (made if missing) for a run of
  // `endH` hours; throws std::runtime_error naming the file that cannot be
  // written.
  Outputs(const std::string& dir, const tssim::Operation& op, std::string title, double endH);
  void add(const tssim::OperationSample& s);
  // Writes the rest and puts every file in place.
  void finish(const tssim::OperationResult& r);

 private:
  std::string dir_, title_;
  const tssim::Operation& op_;
  std::unique_ptr<tssim::port::ReplacingFile> series_, profiles_;
  std::string buffer_;
  // What the report draws: every sample's scalars, and at most a few hundred
  // profiles for its heat map (every `stride_`-th).
  std::vector<tssim::OperationSample> kept_;
  std::vector<double> times_, outlet_, mean_, energy_;
  int64_t stride_ = 1, count_ = 0;
};

// The shortest decimal that reads back as the same double.
std::string shortest(double v);

}  // namespace operate_app

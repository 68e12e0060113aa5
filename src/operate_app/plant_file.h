#pragma once
// The operation file's [plant]: the load file, the strategy, the chiller (or
// heater) and the tariff; and the load file it names (CSV: time_h or time,
// load_kW, return_temp_C[, ambient_temp_C]).

#include <toml++/toml.h>

#include <string>

#include "operate_app/operation_file.h"
#include "operate_app/timed_csv.h"
#include "tssim/plant.h"

namespace operate_app {

// The plant of `plant` (a [plant] table) around the tank `op` (its step and
// intervals set from the table); `loadPath` resolved from the file's
// directory.
tssim::Plant readPlantTable(const std::string& path, const toml::table& plant, tssim::Operation op,
                            std::string& loadPath, double& profileSeconds);

// The load's rows into `plant` (and its clock, where the times are ISO
// 8601): an InputError or OperationError at the first fault.
void readLoad(const std::string& path, tssim::Plant& plant);
void readLoadText(const std::string& name, std::string text, tssim::Plant& plant);

// The load file read as the clock reaches its rows (memory does not grow
// with its length): every row is checked when it is opened (an InputError
// or OperationError at the first fault, with its place), and the plant's
// clock set from it where its times are ISO 8601; `plant.load` stays empty.
class LoadFile final : public tssim::LoadSource {
 public:
  static LoadFile open(const std::string& path, tssim::Plant& plant);

  uint64_t rows() const { return table_.shape().rows; }
  double endH() const { return table_.shape().lastH; }

  void rewind() override { table_.rewind(); }
  bool next(tssim::LoadRow& row) override;

 private:
  explicit LoadFile(TimedTable table) : table_(std::move(table)) {}
  TimedTable table_;
  TimedRow row_;
};

}  // namespace operate_app

#pragma once
// An operation file (a tank, its ports and its schedule's settings, in
// TOML) and its schedule, read as tssim-operate reads them, for a caller
// that runs the operation itself (tssim::operate, operate.h). The
// formats are in doc/operation.md; tssim-operate's reader (src/operate_app)
// is behind it.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "tssim/operate.h"
#include "tssim/plant.h"

namespace tssim {

// What cannot be read: the file, the line and what is wrong.
class OperationFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OperationReading {
  std::string title;
  Operation operation;
  // Its schedule's rows, for operate(operation, *schedule, ...): checked as
  // they are read.
  std::unique_ptr<ScheduleSource> schedule;
};

// The operation of the file at `path`, with its schedule: the file it
// names, or the CSV text `scheduleCsv` where given. Throws
// OperationFileError, also for a run too large to run (tssim-operate's
// rule: its steps or samples).
OperationReading readOperation(const std::string& path,
                               const std::optional<std::string>& scheduleCsv = std::nullopt);

// A plant (an operation file's [plant]: its tank, load, chiller and
// strategy) for runPlant (plant.h), read as tssim-operate reads it.
struct PlantReading {
  std::string title;
  Plant plant;
};

// The plant of the operation file's text `text`, named `name` in the faults
// (its directory is where the load's file is found from), with its load:
// the file its [plant] names, or the CSV text `loadCsv` where given.
// Throws OperationFileError, also for a file without a [plant].
PlantReading readPlant(const std::string& name, const std::string& text,
                       const std::optional<std::string>& loadCsv = std::nullopt);

}  // namespace tssim

#pragma once
// Reading an operation: the TOML file (the tank, its ports, the schedule's
// settings) and the schedule it names (CSV). A fault is an OperationError
// with "FILE:LINE:COLUMN: what", and nothing runs.

#include <optional>
#include <stdexcept>
#include <string>

#include "tssim/operate.h"
#include "tssim/plant.h"

namespace operate_app {

class OperationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OperationFile {
  std::string title;
  tssim::Operation operation;
  std::string schedulePath;  // as resolved from the operation file's directory
  // Or a plant (`[plant]`), `operation` its tank, and its load file's path.
  std::optional<tssim::Plant> plant;
  std::string loadPath;
  double profileSeconds = 3600;  // between the rows of profiles.csv
};

OperationFile readOperationFile(const std::string& path);
// The same from the file's text: `path` names it in the errors, and its
// directory is where the schedule's name is resolved from.
OperationFile readOperationText(const std::string& path, const std::string& text);

// The schedule's rows into `op` (its ports already read): `time_h` (hours,
// or ISO 8601 timestamps from the first), then `flow_rate` and `inlet_temp`
// for the two-port tank, or `flow_NAME` and `inlet_temp_NAME` for each
// named port.
void readSchedule(const std::string& path, tssim::Operation& op);
// The same from the schedule's text, `path` naming it in the errors.
void readScheduleText(const std::string& path, const std::string& bytes, tssim::Operation& op);

}  // namespace operate_app

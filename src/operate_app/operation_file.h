#pragma once
// Reading an operation: the TOML file (the tank, its ports, the schedule's
// settings) and the schedule it names (a timed CSV table, timed_csv.h). A
// fault is an OperationError with "FILE:LINE:COLUMN: what", and nothing
// runs. The schedule is not held: it is checked and sized when opened, then
// read again row by row as the model reaches its rows.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "operate_app/timed_csv.h"
#include "tssim/operate.h"
#include "tssim/plant.h"

namespace operate_app {

using OperationError = InputError;

struct OperationFile {
  std::string title;
  tssim::Operation operation;  // its schedule left empty: see ScheduleFile
  std::string schedulePath;    // as resolved from the operation file's directory
  // [[port]] entries, whose columns are flow_NAME and inlet_temp_NAME; else
  // [top_port] and [bottom_port], whose are flow_rate and inlet_temp.
  bool namedPorts = false;
  // Or a plant (`[plant]`), `operation` its tank, and its load file's path.
  std::optional<tssim::Plant> plant;
  std::string loadPath;
  double profileSeconds = 3600;  // between the rows of profiles.csv
  // Where each of the settings the model checks stands in the file (one
  // left to its default: the table it belongs in), for a refusal of it.
  struct Place {
    int64_t line = 0, column = 0;
  };
  std::map<std::pair<tssim::OperationSetting, size_t>, Place> places;
  std::map<tssim::PlantSetting, Place> plantPlaces;  // a plant's own
};

// The operation file is read whole, up to this size.
constexpr uint64_t kMostOperationFileBytes = uint64_t{16} << 20;

OperationFile readOperationFile(const std::string& path);
// The same from the file's text, `path` naming it in the messages and
// resolving the schedule's.
OperationFile readOperationText(const std::string& path, const std::string& bytes);

// The model's refusal of the file's settings (the tank, its ports, the
// steps: their ranges, doc/operation.md) as an OperationError at the value's
// place, "FILE:LINE:COLUMN: the tank volume must be from ..."; a plant's
// own values first, then its tank, as its run checks them.
void checkSettings(const std::string& path, const OperationFile& file);

// The schedule's rows: `time_h` (hours from 0) or `time` (ISO 8601 times),
// then `flow_rate` and `inlet_temp` for the two-port tank, or `flow_NAME`
// and `inlet_temp_NAME` for each [[port]].
class ScheduleFile final : public tssim::ScheduleSource {
 public:
  // The file `file.schedulePath`, or the schedule's text named `name` in
  // the messages; every row checked here.
  static ScheduleFile open(const OperationFile& file);
  static ScheduleFile fromText(const OperationFile& file, std::string name, std::string text);

  uint64_t rows() const { return table_.shape().rows; }
  double endH() const { return table_.shape().lastH; }
  const std::string& name() const { return table_.name(); }

  void rewind() override { table_.rewind(); }
  bool next(tssim::ScheduleRow& row) override;

 private:
  ScheduleFile(TimedTable table, bool twoPorts, size_t ports)
      : table_(std::move(table)), twoPorts_(twoPorts), ports_(ports) {}
  TimedTable table_;
  bool twoPorts_;
  size_t ports_;
  TimedRow row_;
};

// The schedule held whole in `file.operation.schedule`, for a caller that
// runs it many times (a study of operations); the rules are ScheduleFile's.
void holdSchedule(OperationFile& file);

// The most steps or samples a run may take.
constexpr double kMostSteps = 1e9;

// The bytes series.csv and profiles.csv would take at most.
double outputBytes(const tssim::Operation& op, double endH);

// Why a run of `endH` hours over `rows` rows is too large to run (steps or
// samples past kMostSteps, or outputs past `freeBytes` where it is known),
// with the figures; nothing where it is not.
std::optional<std::string> runSizeRefusal(const tssim::Operation& op, double endH, uint64_t rows,
                                          std::optional<double> freeBytes);

}  // namespace operate_app

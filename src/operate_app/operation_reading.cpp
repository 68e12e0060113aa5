// tssim-operate's reader behind the public header (tssim/operation_file.h).
#include "tssim/operation_file.h"

#include <map>
#include <mutex>

#include "operate_app/operation_file.h"
#include "operate_app/plant_file.h"

namespace tssim {

// The public way to read a schedule's operation. A given scheduleCsv is read in place of the
// schedule file the operation names. An OperationError from the reader is rethrown with its text
// as an OperationFileError, so callers need not know the inner type.
OperationReading readOperation(const std::string& path,
                               const std::optional<std::string>& scheduleCsv) {
  OperationReading out;
  try {
    operate_app::OperationFile file = operate_app::readOperationFile(path);
    auto schedule = std::make_unique<operate_app::ScheduleFile>(
        scheduleCsv ? operate_app::ScheduleFile::fromText(file, "the schedule", *scheduleCsv)
                    : operate_app::ScheduleFile::open(file));
    // This needs the operation, the schedule's end and its row count together, so it must stay
    // above the moves, after which file.operation no longer holds its settings.
    if (const auto tooLarge = operate_app::runSizeRefusal(file.operation, schedule->endH(),
                                                          schedule->rows(), std::nullopt)) {
      throw OperationFileError(path + ": " + *tooLarge);
    }
    out.title = std::move(file.title);
    out.operation = std::move(file.operation);
    out.schedule = std::move(schedule);
  } catch (const operate_app::OperationError& e) {
    throw OperationFileError(e.what());
  }
  return out;
}

PlantReading readPlant(const std::string& name, const std::string& text,
                       const std::optional<std::string>& loadCsv) {
  PlantReading out;
  try {
    operate_app::OperationFile file = operate_app::readOperationText(name, text);
    // Tested before either load reader runs, since both fill the plant through *file.plant.
    if (!file.plant) {
      throw OperationFileError(name + ": no [plant] (a plant's load, chiller and strategy)");
    }
    // With text given, file.loadPath is never opened; either way the reader fills the plant's rows
    // and settles its start clock.
    if (loadCsv) {
      operate_app::readLoadText("the load", *loadCsv, *file.plant);
    } else {
      operate_app::readLoad(file.loadPath, *file.plant);
    }
    out.title = std::move(file.title);
    out.plant = std::move(*file.plant);
  } catch (const operate_app::OperationError& e) {
    throw OperationFileError(e.what());
  }
  return out;
}

// What read() keeps between calls. The mutex guards both maps, and a stored entry is copied out,
// never moved, so that later calls still find it whole.
struct CaseOperations::Held {
  std::mutex mutex;
  std::map<std::string, std::vector<ScheduleRow>> schedules;
  // The double is the start clock as readLoad() left it, which can differ from the one in the key.
  std::map<std::string, std::pair<std::vector<LoadRow>, double>> loads;
};

CaseOperations::CaseOperations(std::string basePath)
    : basePath_(std::move(basePath)), held_(std::make_unique<Held>()) {}

// Defined here, where Held is a complete type, as deleting it through the held_ pointer requires.
CaseOperations::~CaseOperations() = default;

// Reads the settings alone: no load or schedule rows are read and the held maps are untouched. A
// null dataPath means the caller does not want the path.
CaseOperation CaseOperations::settings(const std::string& text, std::string* dataPath) const {
  try {
    operate_app::OperationFile file = operate_app::readOperationText(basePath_, text);
    if (dataPath != nullptr) *dataPath = file.plant ? file.loadPath : file.schedulePath;
    CaseOperation out;
    out.operation = std::move(file.operation);
    out.plant = std::move(file.plant);
    return out;
  } catch (const operate_app::OperationError& e) {
    throw OperationFileError(e.what());
  }
}

// Looks for the rows under the lock, reads them with the lock released if they are not held, then
// stores a copy. Two threads may both miss and read the same file; emplace then keeps the first
// entry and each thread returns its own rows.
CaseOperation CaseOperations::read(const std::string& text) {
  try {
    operate_app::OperationFile file = operate_app::readOperationText(basePath_, text);
    CaseOperation out;
    if (file.plant) {
      // The load, read once for every start of its clock.
      const std::string key = file.loadPath + "@" + std::to_string(file.plant->startClockH);
      {
        const std::lock_guard<std::mutex> lock(held_->mutex);
        const auto it = held_->loads.find(key);
        if (it != held_->loads.end()) {
          file.plant->load = it->second.first;
          // readLoad() is skipped on a hit, so the clock it would have set is restored along with
          // the rows.
          file.plant->startClockH = it->second.second;
          out.plant = std::move(*file.plant);
          return out;
        }
      }
      operate_app::readLoad(file.loadPath, *file.plant);
      {
        const std::lock_guard<std::mutex> lock(held_->mutex);
        held_->loads.emplace(key, std::make_pair(file.plant->load, file.plant->startClockH));
      }
      out.plant = std::move(*file.plant);
      return out;
    }
    // [[port]]s read their own columns, the two-port tank flow_rate's.
    std::string key = file.namedPorts ? "ports:" : "two ports:";
    // The port names are part of the key because they choose the columns: ports a and b on s.csv
    // give "ports:a,b,@s.csv", held apart from another case's ports on the same file.
    for (const OperationPort& p : file.operation.ports) key += p.name + ",";
    key += "@" + file.schedulePath;
    {
      const std::lock_guard<std::mutex> lock(held_->mutex);
      const auto it = held_->schedules.find(key);
      if (it != held_->schedules.end()) {
        file.operation.schedule = it->second;
        out.operation = std::move(file.operation);
        return out;
      }
    }
    operate_app::holdSchedule(file);
    {
      const std::lock_guard<std::mutex> lock(held_->mutex);
      held_->schedules.emplace(key, file.operation.schedule);
    }
    out.operation = std::move(file.operation);
    return out;
  } catch (const operate_app::OperationError& e) {
    throw OperationFileError(e.what());
  }
}

}  // namespace tssim

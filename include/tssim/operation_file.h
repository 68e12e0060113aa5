#pragma once
// An operation file (a tank, its ports and its schedule's settings, in
// TOML) and its schedule, read as tssim-operate reads them, for a caller
// that runs the operation itself (tssim::operate, operate.h). The
// formats are in doc/operation.md; tssim-operate's reader (src/operate_app)
// is behind it.

#include <memory>
#include <optional>
#include <vector>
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

// The operations of a study's cases: operation files' texts that differ in
// their values (a base file with values set), each read as tssim-operate
// reads it, the schedule or the load they name read once for all that
// read it alike (and held: every case's run takes its rows again). Safe to
// read from on many threads at once.
struct CaseOperation {
  Operation operation;        // a schedule's rows held in its `schedule`
  std::optional<Plant> plant;  // or a plant, its load held
};
class CaseOperations {
 public:
  // `basePath` names the texts in the messages and is where the files
  // they name are found from.
  explicit CaseOperations(std::string basePath);
  ~CaseOperations();
  CaseOperations(const CaseOperations&) = delete;
  CaseOperations& operator=(const CaseOperations&) = delete;
  // Throws OperationFileError.
  CaseOperation read(const std::string& text);
  // The operation of `text` without its schedule's or load's rows, and the
  // file of them it names: the text read (OperationFileError), not the file.
  CaseOperation settings(const std::string& text, std::string* dataPath = nullptr) const;

 private:
  struct Held;
  std::string basePath_;
  std::unique_ptr<Held> held_;
};

}  // namespace tssim

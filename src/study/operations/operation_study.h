#pragma once
// A study whose base is a tank in operation: the operation file (as
// tssim-operate reads it) and the values to vary, named by their path in
// the operation file (`tank.tank_volume`, `port.top.inlet_size`,
// `plant.chiller.capacity_kW`) or by their bare name where it is unique,
// expanded as a full factorial, the last axis varying fastest, or a table
// of designs (CSV: a column per value, a row per case). Every case
// is the text of an operation file, so that it holds its values exactly as
// tssim-operate reads them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "study/study/study.h"

namespace sweep::operations {

// The pseudo-value that keeps the tank's shape: depth over diameter, the
// depth following from each case's volume.
inline constexpr const char* kAspectRatio = "aspect_ratio";
inline constexpr const char* kWaterDepthPath = "tank.water_depth";

// A value of the operation file that a study may vary: the kind of table
// it stands in ("tank", "port", "plant.chiller"), its key, its unit ("" for
// a word or a number without one).
struct OperationField {
  const char* kind;
  const char* key;
  const char* unit;
};
const std::vector<OperationField>& operationFields();
// The unit of a value named by its path or its bare name ("" for none).
std::string unitOfValue(const std::string& name);

// One varied value of the operation file.
struct OperationAxis {
  std::string path;    // "tank.tank_volume", "port.top.inlet_size", "aspect_ratio"
  std::string column;  // its bare name where unique, else its path
  // Each value as TOML writes it ("500.0", "\"full_storage\"", "[\"22:00-06:00\"]").
  std::vector<std::string> values;
  bool operator==(const OperationAxis&) const = default;
};

// A value as results.csv writes it: a string without its quotes, anything
// else (a number, a list) as its TOML text.
std::string cellOf(const std::string& tomlValue);

// [select]: how `best`, the run's summary and the report rank the designs
// (by any column of results.csv; none: operation_outputs.h's default).
struct OperationSelect {
  int64_t count = 10;
  std::optional<std::string> by;
  bool ascending = false;
  std::vector<std::string> where;
};

class OperationStudy {
 public:
  const std::string& title() const { return title_; }
  const std::string& operationPath() const { return operationPath_; }
  // The operation file's own text, as read.
  const std::string& baseText() const { return baseText_; }
  const std::vector<OperationAxis>& axes() const { return axes_; }
  int64_t caseCount() const { return count_; }
  const OperationSelect& select() const { return select_; }

  std::vector<int> levelsOf(int64_t number) const;
  // The operation file text of case `number` (1-based).
  std::string caseText(int64_t number) const;
  // The text of the operation with the axes at `levels`, and `extra` (a
  // path and a TOML value) over them: a sizing's runs between the levels.
  std::string operationText(const std::vector<int>& levels,
                            const std::vector<std::pair<std::string, std::string>>& extra) const;
  // A case's identity: its expanded operation, the bytes of the load or
  // schedule it reads, and the operation model's version.
  std::string identityOf(const std::string& caseText) const;
  // The schedule's (or load's) bytes' hash.
  const std::string& loadHash() const { return loadHash_; }
  // The values the study holds fixed, by path, as the base gives them.
  std::vector<std::pair<std::string, std::string>> fixedValues() const;
  // Resolves a value's name (bare or a path) to its path in the operation;
  // throws StudyError saying why not.
  std::string pathOf(const std::string& name) const;
  // A fingerprint of the study's cases and what they read.
  std::string fingerprint() const;

  static OperationStudy load(const std::string& path, int64_t maxCases);
  // A table of designs (`cases = "designs.csv"`): its columns the values
  // and each row a case, not a factorial.
  bool isTable() const { return table_; }

 private:
  void readTable(const std::string& tablePath, int64_t maxCases);
  // Whether the base gives the value at `path` as a whole number.
  bool baseIsInteger(const std::string& path) const;
  // The base and every varied value parsed once, for operationText on
  // every thread (shared by the study's copies).
  struct Parsed;
  void parse();
  std::shared_ptr<const Parsed> parsed_;
  bool table_ = false;
  std::string title_, operationPath_, baseText_, loadHash_;
  std::vector<OperationAxis> axes_;
  OperationSelect select_;
  int64_t count_ = 1;
};

// Whether the study file at `path` is one of an operation (holds
// `operation = "..."`); a file that cannot be read is not.
bool isOperationStudyFile(const std::string& path);

}  // namespace sweep::operations

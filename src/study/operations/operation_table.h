#pragma once
// The table of an operation study: results.csv's columns and rows (the
// case, its varied values, its figures, its flags), the conditions on
// them, and the ranking of `best`.

#include <optional>
#include <string>
#include <vector>

#include "study/study/conditions.h"
#include "study/operations/operation_store.h"
#include "tssim/study.h"

namespace sweep::operations {

// The columns an operation study's table may hold apart from its varied
// values, each once with its unit and meaning: what results.csv, the
// spreadsheet's units, the report's glossary and doc/operation-studies.md
// say of them. A store's own order of them is its meta's.
const std::vector<tssim::study::Column>& operationColumns();
// A column's meaning in a chilled store's words or (`hot`) a hot one's:
// cooling or heat, the chiller or the heater, heat gained or lost.
std::string meaningFor(const std::string& meaning, bool hot);
// The unit of a column: the table's, else from a varied value's name
// (tank_volume m³, port.top.inlet_size m...); "" when none.
std::string unitOfColumn(const std::string& name);
// "12.0 °C" of a value and its unit; a word ("charged") or a value without
// a unit as it is.
std::string withUnit(const std::string& value, const std::string& unit);

struct TableRow {
  int64_t number = 0;
  std::vector<int> levels;  // of each varied value
  std::vector<std::string> fields;  // as results.csv writes them
  std::vector<std::optional<double>> figures;
  std::string flags;
  int status = 0;
};

class OperationTable {
 public:
  // The columns of a study: `case`, the varied values' columns, the
  // figures, then flags, status, reason, case_id. A varied value is text
  // unless every one of its values (as results.csv writes them) is a number.
  OperationTable(std::vector<std::string> axisColumns, std::vector<std::string> figureNames,
                 const std::vector<std::vector<std::string>>& axisValues = {});
  const std::vector<std::string>& columns() const { return columns_; }
  // The column `name`, or nothing.
  std::optional<size_t> columnOf(const std::string& name) const;
  TableRow rowOf(const OperationCase& c, const OperationRow& row,
                 const std::vector<std::vector<std::string>>& axisValues) const;
  size_t firstFigure() const { return 1 + axisCount_; }
  bool isText(const std::string& name) const;
  // What a condition of [select], `best --where` or a sizing's goal may
  // name: the table's columns (conditions.h).
  ConditionColumns conditionColumns() const;
  size_t figureCount() const { return figureCount_; }

 private:
  std::vector<std::string> columns_;
  std::vector<std::string> textAxes_;
  size_t axisCount_ = 0, figureCount_ = 0;
};

// The CSV text of a field: quoted where it holds a comma, a quote or a line end.
std::string csvField(const std::string& text);

}  // namespace sweep::operations

#pragma once
// What an operation study writes from its store: results.csv (its rows in
// case order), results.xlsx (the rows, and the study sheet with the values
// held fixed), report.html (the answer first), and the best designs. The
// rows go from the store to every output one at a time: a study of
// millions of cases writes them in a few tens of megabytes.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sweep/commands/sweep_commands.h"
#include "study/operations/operation_store.h"
#include "study/operations/operation_study.h"
#include "study/operations/operation_table.h"

namespace sweep::operations {

// A study's table as its store holds it: its shape (the columns, the
// varied values, the values held fixed, the finished and the missing
// cases), and with readStudyTable its rows too.
struct StudyTable {
  Meta meta;
  std::vector<std::string> axisPaths, axisColumns;
  std::vector<std::vector<std::string>> axisValues;  // as results.csv writes them
  std::vector<std::pair<std::string, std::string>> fixed;
  OperationTable table{{}, {}};
  int64_t finished = 0;          // the cases with a run
  std::vector<TableRow> rows;    // their rows in order (readStudyTable's alone)
  std::vector<int64_t> missing;  // the cases of the study no run is held for
  OperationSelect select;
};
StudyTable readStudyShape(OperationStore& store);
StudyTable readStudyTable(OperationStore& store);
// The finished cases' rows, in case order, one at a time.
void forEachRow(OperationStore& store, const StudyTable& shape,
                const std::function<void(const TableRow&)>& each);

// A select without its column ranks a plant's rows by the load they leave
// unmet (least first), a schedule's by its first figure.
OperationSelect effective(const StudyTable& t, OperationSelect select);

// The rows meeting a select's conditions, clean (run, no flag but
// shortened steps), ranked by its column (descending unless ascending; ties
// by case number), at most its count, given one row at a time. Throws
// ConditionError naming the known columns for a condition or a column
// that is none.
class Ranking {
 public:
  Ranking(const StudyTable& shape, const OperationSelect& given);
  void add(const TableRow& row);
  std::vector<TableRow> rows() const;
  const OperationSelect& select() const { return select_; }

 private:
  OperationSelect select_;
  std::vector<Condition> conditions_;
  size_t column_ = 0;
  // By the column's value, the first ranked first; equal values in the
  // order they came (case order).
  std::multimap<double, TableRow, std::function<bool(double, double)>> ranked_;
};
std::vector<TableRow> bestRows(const StudyTable& t, const OperationSelect& select);
std::string rowsText(const StudyTable& t, const std::vector<TableRow>& rows,
                     const OperationSelect& select);
std::string rowsCsv(const StudyTable& t, const std::vector<TableRow>& rows);
std::string resultsCsv(const StudyTable& t);

// The design that carries the load (no kWh unmet) with the least tank
// (else, the tank's size not varied, the most peak shaved): its select,
// none for a table without unmet load (a schedule's).
std::optional<OperationSelect> carryingSelect(const StudyTable& t);

// What the outputs learn of the rows once all have passed: the best
// designs by the study's [select] (or why there are none), the design that
// carries the load, the one leaving the least unmet.
struct Findings {
  std::vector<TableRow> best;
  std::string bestRefused;  // a condition of [select] that is none, told
  std::optional<TableRow> carrying, leastUnmet;
};

// An output that takes the rows one at a time, then what they showed.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void add(const TableRow& row) = 0;
  virtual void finish(const Findings& findings) = 0;
};

// What writes the outputs that need more than the study library links
// (a spreadsheet's library, the page's script): results.xlsx at `path`
// (operation_xlsx.cpp), report.html in `dir` (operation_report.cpp); given
// by the commands that write them, none by Python's.
struct Writers {
  std::function<std::unique_ptr<RowSink>(const std::string& path, const StudyTable& shape)> xlsx;
  std::function<std::unique_ptr<RowSink>(const std::string& dir, const StudyTable& shape)> report;
};
std::unique_ptr<RowSink> operationXlsx(const std::string& path, const StudyTable& shape);
std::unique_ptr<RowSink> operationReport(const std::string& dir, const StudyTable& shape);
// tssim-sweep's: both.
inline Writers linkedWriters() { return {operationXlsx, operationReport}; }

// Writes the outputs of DIR (those of `writers` where given); prints
// the best designs when asked. Returns whether every case of the study has
// its run (else the missing are told).
bool writeOperationOutputs(const std::string& dir, OperationStore& store, const Outputs& outputs,
                           bool printBest, const Writers& writers = {});

// Two studies side by side: the cases matched by the values either varies,
// every figure of A, of B and the change; the largest changes told.
std::string compareTables(const StudyTable& a, const StudyTable& b, const std::string& nameA,
                          const std::string& nameB);

}  // namespace sweep::operations

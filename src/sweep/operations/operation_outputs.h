#pragma once
// What an operation study writes from its store: results.csv (its rows in
// case order), results.xlsx (the rows, and the study sheet with the values
// held fixed), report.html (the answer first), and the best designs.

#include <functional>
#include <string>
#include <vector>

#include "sweep/commands/sweep_commands.h"
#include "sweep/operations/operation_store.h"
#include "sweep/operations/operation_study.h"
#include "sweep/operations/operation_table.h"

namespace sweep::operations {

// A study's table as its store holds it.
struct StudyTable {
  Meta meta;
  std::vector<std::string> axisPaths, axisColumns;
  std::vector<std::vector<std::string>> axisValues;  // as results.csv writes them
  std::vector<std::pair<std::string, std::string>> fixed;
  OperationTable table{{}, {}};
  std::vector<TableRow> rows;  // the finished cases, in order
  std::vector<int64_t> missing;  // the cases of the study no run is held for
  OperationSelect select;
};
StudyTable readStudyTable(OperationStore& store);

// A select without its column ranks a plant's rows by the load they leave
// unmet (least first), a schedule's by its first figure.
OperationSelect effective(const StudyTable& t, OperationSelect select);

// The rows of the table meeting `select`'s conditions, clean (run, no
// flag but shortened steps), ranked by its column (descending unless ascending; ties by case
// number), at most its count. The default column: the first figure.
std::vector<const TableRow*> bestRows(const StudyTable& t, const OperationSelect& select);
std::string rowsText(const StudyTable& t, const std::vector<const TableRow*>& rows,
                     const OperationSelect& select);
std::string rowsCsv(const StudyTable& t, const std::vector<const TableRow*>& rows);
std::string resultsCsv(const StudyTable& t);

// What writes the outputs that need more than the study library links
// (a spreadsheet's library, the page's script): results.xlsx at `path`
// (operation_xlsx.cpp), report.html in `dir` (operation_report.cpp); given
// by the commands that write them, none by Python's.
struct Writers {
  std::function<void(const std::string& path, const StudyTable& t)> xlsx;
  std::function<void(const std::string& dir, const StudyTable& t)> report;
};
void writeOperationXlsx(const std::string& path, const StudyTable& t);
void writeOperationReport(const std::string& dir, const StudyTable& t);
// tssim-sweep's: both.
inline Writers linkedWriters() { return {writeOperationXlsx, writeOperationReport}; }

// The design that carries the load (no kWh unmet) with the least tank
// (else, the tank's size not varied, the most peak shaved); none where no
// clean row carries it or the table has no unmet load (a schedule's).
const TableRow* smallestCarrying(const StudyTable& t);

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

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

// The rows of the table meeting `select`'s conditions, clean (run, no
// flag but shortened steps), ranked by its column (descending unless ascending; ties by case
// number), at most its count. The default column: the first figure.
std::vector<const TableRow*> bestRows(const StudyTable& t, const OperationSelect& select);
std::string rowsText(const StudyTable& t, const std::vector<const TableRow*>& rows,
                     const OperationSelect& select);
std::string rowsCsv(const StudyTable& t, const std::vector<const TableRow*>& rows);
std::string resultsCsv(const StudyTable& t);

// What writes results.xlsx (operation_xlsx.cpp), given by the commands
// that write one.
using XlsxWriter = std::function<void(const std::string& path, const StudyTable& t)>;
void writeOperationXlsx(const std::string& path, const StudyTable& t);

// Writes the outputs of DIR (results.xlsx where `xlsx` is given); prints
// the best designs when asked. Returns whether every case of the study has
// its run (else the missing are told).
bool writeOperationOutputs(const std::string& dir, OperationStore& store, const Outputs& outputs,
                           bool printBest, const XlsxWriter& xlsx = {});

// Two studies side by side: the cases matched by the values either varies,
// every figure of A, of B and the change; the largest changes told.
std::string compareTables(const StudyTable& a, const StudyTable& b, const std::string& nameA,
                          const std::string& nameB);

}  // namespace sweep::operations

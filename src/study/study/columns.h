#pragma once
// The columns of results.csv, each once: its name, unit, type and meaning,
// and how it is made from a row's parts. The CSV's header and rows, the
// spreadsheet's units and glossary, the report's data, Python's types, a
// study's conditions and doc/sweep.md's table all come from this table.
//
// Adding a column is one entry at the end of resultsTable() (columns.cpp)
// and its computation: scripts read the columns by place too, so they only
// ever join at the end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tssim/case.h"
#include "tssim/design_figures.h"
#include "tssim/run.h"
#include "tssim/run_checks.h"
#include "tssim/study.h"

namespace sweep {

// The public header's column types, one enum for the table and its readers.
using tssim::study::ColumnType;
using tssim::study::columnTypeKey;

// What a row of results.csv is made from: a stored case, worked out once
// for the whole row.
struct RowParts {
  int64_t number = 0;
  std::string_view tsDat;  // the case file as stored
  tssim::Case values;      // as tssim reads it
  tssim::Model model = tssim::Model::kSeed;
  std::string_view label;
  int status = 0;
  std::string_view reason;
  std::optional<tssim::DerivedNumbers> derived;
  std::optional<tssim::Figures> figures;
  std::optional<tssim::RowChecks> checks;  // none for a case never started or stored without
  bool defined = false;    // Qs and Etas exist: the outflow passed the limit
  bool baseNotes = false;  // the study's base file had reading notes
  bool chargeHours = false;  // the study gives its flows as charge_hours
  tssim::DesignFigures design;
};

struct ResultsColumn {
  std::string name;
  std::string_view unit;  // "" when none
  ColumnType type;
  std::string_view meaning;
  // The field as results.csv writes it ("" where the row has none).
  std::string (*make)(const RowParts& row, const ResultsColumn& column);
  int field = -1;  // a case value's column: the case field it holds
};

// Every column of results.csv, in order.
const std::vector<ResultsColumn>& resultsTable();

// Their names, in order.
const std::vector<std::string>& resultsColumns();

// The index of the column `name`, or the column count when there is none.
size_t columnOf(const std::string& name);

// The text of case field `field` of the case stored as `tsDat` (read as
// `values`) as its row writes it.
std::string fieldTextOf(std::string_view tsDat, const tssim::Case& values, int field);

// A case's identity, whatever its number: the first 12 hex digits of the
// FNV-1a 64 of its model's key and its twelve values as tssim reads them.
// A study that grows keeps every case's.
std::string caseIdOf(const tssim::Case& values, tssim::Model model);

}  // namespace sweep

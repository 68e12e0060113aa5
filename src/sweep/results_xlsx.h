#pragma once
// results.xlsx: the rows of results.csv as a spreadsheet a designer can use
// at once: a header with the units under it, numbers as numbers, flags and
// labels as text, the header frozen, a filter on every column; a second
// sheet with what the study holds and what every figure and flag means.

#include <string>
#include <vector>

#include "sweep/store.h"

namespace sweep {

// The unit of a results.csv column ("-" where it has none).
std::string unitOf(const std::string& column);

// Writes `path` (beside, then renamed into place) from the table's rows
// (fields as results.csv has them); throws std::runtime_error naming the
// file when it cannot be written.
void writeResultsXlsx(const std::string& path, const StudyMeta& meta,
                      const std::vector<std::vector<std::string>>& rows);

// The most rows a sheet holds (beyond them, no spreadsheet is written).
inline constexpr size_t kMostSheetRows = 1048576 - 2;

}  // namespace sweep

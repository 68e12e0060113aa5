#pragma once
// DIR/results.csv: one row per case, in case order (RFC 4180, CR LF; ASCII
// but for a table's labels, which keep the UTF-8 they were given).

#include <string>
#include <vector>

namespace sweep {

// One row of RFC 4180 fields, ended by CR LF: a field is quoted, its quotes
// doubled, only where it holds a comma, a quote or a line end. The fields
// at `freeText` (a label's) are free text: no spreadsheet takes them as a
// formula (tssim::support::csvText).
void appendCsvRow(std::string& out, const std::vector<std::string>& fields,
                  const std::vector<size_t>& freeText = {});

// A row of results.csv, its label free text.
void appendResultsRow(std::string& out, const std::vector<std::string>& fields);

// The fields of one RFC 4180 line, a CR outside quotes dropped: a quoted
// field may hold commas and doubled quotes, never a line end (results.csv
// quotes only labels, which hold none).
std::vector<std::string> csvFieldsOf(const std::string& line);

}  // namespace sweep

/*
 * Turns rows of text fields into CSV lines and reads such a line back into its fields. Both
 * writers append to the caller's string, so many rows can build up in one buffer; appendResultsRow
 * only picks the label column as free text and leaves the rest to appendCsvRow. csvFieldsOf undoes
 * the quoting, not what csvText did to a label.
 */
#include "study/rows/results_csv.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "study/study/columns.h"
#include "support/text.h"

namespace sweep {
namespace {

// A field as RFC 4180 has it: quoted, its quotes doubled, when it holds a
// comma, a quote or a line end (only a label can).
void appendField(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

void appendCsvRow(std::string& out, const std::vector<std::string>& fields,
                  const std::vector<size_t>& freeText) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    if (std::find(freeText.begin(), freeText.end(), i) != freeText.end()) {
      appendField(out, tssim::support::csvText(fields[i]));
    } else {
      appendField(out, fields[i]);
    }
  }
  out.append("\r\n");
}

void appendResultsRow(std::string& out, const std::vector<std::string>& fields) {
  // Looked up by name on the first call only, so the label may change place among the columns.
  static const std::vector<size_t> label = {static_cast<size_t>(
      std::find(resultsColumns().begin(), resultsColumns().end(), "label") -
      resultsColumns().begin())};
  appendCsvRow(out, fields, label);
}

std::vector<std::string> csvFieldsOf(const std::string& line) {
  // Starting with one field, an empty line gives one empty field and a,,b gives three.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (quoted) {
      // A doubled quote stands for one; skipping the second keeps it from closing the field.
      if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        fields.back() += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      fields.emplace_back();
    } else if (ch != '\r') {
      fields.back() += ch;
    }
  }
  return fields;
}

}  // namespace sweep

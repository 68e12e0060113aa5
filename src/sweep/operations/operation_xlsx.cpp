// results.xlsx of an operation study: the rows under a row of units, and
// the study sheet (the operation, the varied values, the values held fixed,
// the flags' meanings). Apart from the rest of the outputs so that what
// needs no spreadsheet (Python) links no spreadsheet library.

#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>

#include "port/file.h"
#include "study/study/conditions.h"
#include "sweep/commands/tell.h"
#include "sweep/outputs/results_xlsx.h"
#include "sweep/operations/operation_outputs.h"

namespace sweep::operations {

void writeOperationXlsx(const std::string& path, const StudyTable& t) {
  const std::string part = path + ".part";
  std::error_code ec;
  std::filesystem::remove(part, ec);
  lxw_workbook* book = workbook_new(part.c_str());
  if (book == nullptr) throw std::runtime_error(path + ": cannot be written");
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "results");
  const std::vector<std::string>& columns = t.table.columns();
  for (size_t c = 0; c < columns.size(); ++c) {
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), columns[c].c_str(), bold);
  }
  lxw_format* unit = workbook_add_format(book);
  format_set_italic(unit);
  for (size_t c = 0; c < columns.size(); ++c) {
    worksheet_write_string(sheet, 1, static_cast<lxw_col_t>(c), unitOfColumn(columns[c]).c_str(), unit);
  }
  int64_t cut = 0;  // texts longer than a cell holds, cut and marked
  lxw_row_t r = 2;
  for (const TableRow& row : t.rows) {
    for (size_t c = 0; c < row.fields.size(); ++c) {
      const std::string& field = row.fields[c];
      const auto col = static_cast<lxw_col_t>(c);
      if (field.empty()) continue;
      // A text column stays text, whatever it looks like.
      const bool text = columns[c] == "flags" || columns[c] == "reason" || columns[c] == "case_id";
      const std::optional<double> v = text ? std::nullopt : numberOf(field);
      if (v) {
        worksheet_write_number(sheet, r, col, *v, nullptr);
      } else {
        worksheet_write_string(sheet, r, col, cellText(field, cut).c_str(), nullptr);
      }
    }
    ++r;
  }
  worksheet_freeze_panes(sheet, 2, 1);
  worksheet_autofilter(sheet, 1, 0, std::max<lxw_row_t>(2, r - 1),
                       static_cast<lxw_col_t>(columns.size() - 1));
  lxw_worksheet* about = workbook_add_worksheet(book, "study");
  lxw_row_t at = 0;
  const auto line = [&](const std::string& a, const std::string& b, lxw_format* f = nullptr) {
    worksheet_write_string(about, at, 0, cellText(a, cut).c_str(), f);
    if (!b.empty()) worksheet_write_string(about, at, 1, cellText(b, cut).c_str(), nullptr);
    ++at;
  };
  line("title", t.meta.count("title") ? t.meta.at("title") : "", bold);
  line("operation", t.meta.count("operation_file") ? t.meta.at("operation_file") : "");
  line("cases", std::to_string(t.rows.size()) + " finished");
  ++at;
  line("varied", "", bold);
  for (size_t i = 0; i < t.axisColumns.size(); ++i) {
    std::string values;
    for (const std::string& v : t.axisValues[i]) values += (values.empty() ? "" : ", ") + v;
    line(t.axisPaths[i], withUnit(values, unitOfColumn(t.axisPaths[i])));
  }
  ++at;
  line("held fixed", "", bold);
  for (const auto& [name, value] : t.fixed) line(name, withUnit(value, unitOfColumn(name)));
  ++at;
  line("flags", "", bold);
  for (const auto& [flag, meaning] : operationFlags()) line("flag " + flag, meaning);
  worksheet_set_column(about, 0, 0, 34, nullptr);
  worksheet_set_column(about, 1, 1, 80, nullptr);
  if (workbook_close(book) != LXW_NO_ERROR) {
    std::filesystem::remove(part, ec);
    throw std::runtime_error(path + ": cannot be written");
  }
  const tssim::port::WriteResult moved = tssim::port::moveIntoPlace(part, path);
  throwIfFailed(moved, path);
  if (cut > 0) {
    tell("results.xlsx: " + std::to_string(cut) + (cut == 1 ? " text" : " texts") +
         " longer than a cell holds (32 767 characters) cut there and marked");
  }
}


}  // namespace sweep::operations

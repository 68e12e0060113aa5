// results.xlsx of an operation study: the rows under a row of units, and
// the study sheet (the operation, the varied values, the values held fixed,
// each with its unit, the flags' meanings). Written a row at a time (the
// library's constant-memory mode). Apart from the rest of the outputs so
// that what needs no spreadsheet (Python) links no spreadsheet library.

#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>

#include "port/file.h"
#include "study/study/conditions.h"
#include "sweep/commands/tell.h"
#include "sweep/outputs/results_xlsx.h"
#include "sweep/operations/operation_outputs.h"

namespace sweep::operations {
namespace {

// Writes the table to a file beside the target, its path plus .part, and puts it in place only in
// finish(), so a run that stops earlier leaves the file there before as it was. The order is the
// constructor, add() for each case, then finish() once.
class XlsxRows : public RowSink {
 public:
  XlsxRows(const std::string& path, const StudyTable& t) : path_(path), part_(path + ".part"), t_(t) {
    std::error_code ec;
    std::filesystem::remove(part_, ec);
    lxw_workbook_options options{};
    // In this mode the library keeps only the current row and lets go of the earlier ones, so a
    // sheet's rows must be written from the top down: names, units, then the cases.
    options.constant_memory = LXW_TRUE;
    book_ = workbook_new_opt(part_.c_str(), &options);
    if (book_ == nullptr) throw std::runtime_error(path + ": cannot be written");
    bold_ = workbook_add_format(book_);
    format_set_bold(bold_);
    sheet_ = workbook_add_worksheet(book_, "results");
    about_ = workbook_add_worksheet(book_, "study");
    const std::vector<std::string>& columns = t.table.columns();
    for (size_t c = 0; c < columns.size(); ++c) {
      worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(c), columns[c].c_str(), bold_);
    }
    lxw_format* unit = workbook_add_format(book_);
    format_set_italic(unit);
    for (size_t c = 0; c < columns.size(); ++c) {
      worksheet_write_string(sheet_, 1, static_cast<lxw_col_t>(c), unitOfColumn(columns[c]).c_str(), unit);
    }
    worksheet_freeze_panes(sheet_, 2, 1);
    // The filter hangs on the row of units, so that row is not filtered with the cases. Rows count
    // from zero and the cases start at row 2: ten finished cases end at row 11. With none, row 2
    // keeps the range from ending above the first case's row.
    worksheet_autofilter(sheet_, 1, 0, static_cast<lxw_row_t>(std::max<int64_t>(2, t.finished + 1)),
                         static_cast<lxw_col_t>(columns.size() - 1));
  }
  // book_ is still set here only when finish() did not get as far as closing it: closing frees the
  // library's memory, and the partial file it writes is removed.
  ~XlsxRows() override {
    if (book_ != nullptr) {
      workbook_close(book_);
      std::error_code ec;
      std::filesystem::remove(part_, ec);
    }
  }
  XlsxRows(const XlsxRows&) = delete;
  XlsxRows& operator=(const XlsxRows&) = delete;

  void add(const TableRow& row) override {
    const std::vector<std::string>& columns = t_.table.columns();
    for (size_t c = 0; c < row.fields.size(); ++c) {
      const std::string& field = row.fields[c];
      const auto col = static_cast<lxw_col_t>(c);
      // An empty field leaves its cell blank, not a text of no length.
      if (field.empty()) continue;
      // A text column stays text, whatever it looks like.
      const bool text = columns[c] == "flags" || columns[c] == "reason" || columns[c] == "case_id";
      // A case_id of digits alone, such as 001234567890, would lose its leading zeros as a number.
      const std::optional<double> v = text ? std::nullopt : numberOf(field);
      if (v) {
        worksheet_write_number(sheet_, next_, col, *v, nullptr);
      } else {
        worksheet_write_string(sheet_, next_, col, cellText(field, cut_).c_str(), nullptr);
      }
    }
    ++next_;
  }

  void finish(const Findings&) override {
    lxw_row_t at = 0;
    // Writes one row, f styling its first cell alone, and moves down; a bare ++at between the
    // calls leaves a blank row.
    const auto line = [&](const std::string& a, const std::string& b, lxw_format* f = nullptr) {
      worksheet_write_string(about_, at, 0, cellText(a, cut_).c_str(), f);
      if (!b.empty()) worksheet_write_string(about_, at, 1, cellText(b, cut_).c_str(), nullptr);
      ++at;
    };
    line("title", t_.meta.count("title") ? t_.meta.at("title") : "", bold_);
    line("operation", t_.meta.count("operation_file") ? t_.meta.at("operation_file") : "");
    line("cases", std::to_string(t_.finished) + " finished");
    ++at;
    line("varied", "", bold_);
    for (size_t i = 0; i < t_.axisColumns.size(); ++i) {
      std::string values;
      for (const std::string& v : t_.axisValues[i]) values += (values.empty() ? "" : ", ") + v;
      line(t_.axisPaths[i], withUnit(values, unitOfColumn(t_.axisPaths[i])));
    }
    ++at;
    line("held fixed", "", bold_);
    for (const auto& [name, value] : t_.fixed) line(name, withUnit(value, unitOfColumn(name)));
    ++at;
    line("flags", "", bold_);
    for (const auto& [flag, meaning] : operationFlags()) line("flag " + flag, meaning);
    worksheet_set_column(about_, 0, 0, 34, nullptr);
    worksheet_set_column(about_, 1, 1, 80, nullptr);
    const lxw_error closed = workbook_close(book_);
    // workbook_close() frees the book even when it fails, so the pointer is cleared before the
    // throw and the destructor does not close it again.
    book_ = nullptr;
    if (closed != LXW_NO_ERROR) {
      std::error_code ec;
      std::filesystem::remove(part_, ec);
      throw std::runtime_error(path_ + ": cannot be written");
    }
    throwIfFailed(tssim::port::moveIntoPlace(part_, path_), path_);
    if (cut_ > 0) {
      tell("results.xlsx: " + std::to_string(cut_) + (cut_ == 1 ? " text" : " texts") +
           " longer than a cell holds (32 767 characters) cut there and marked");
    }
  }

 private:
  std::string path_, part_;
  // Held by reference: the table must outlive the sink, which reads it until finish().
  const StudyTable& t_;
  lxw_workbook* book_ = nullptr;
  lxw_format* bold_ = nullptr;
  lxw_worksheet *sheet_ = nullptr, *about_ = nullptr;
  // Rows 0 and 1 hold the names and the units.
  lxw_row_t next_ = 2;
  int64_t cut_ = 0;  // texts longer than a cell holds, cut and marked
};

}  // namespace

std::unique_ptr<RowSink> operationXlsx(const std::string& path, const StudyTable& t) {
  return std::make_unique<XlsxRows>(path, t);
}

}  // namespace sweep::operations

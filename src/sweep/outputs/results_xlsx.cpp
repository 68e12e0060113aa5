#include "sweep/outputs/results_xlsx.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "port/directory.h"
#include "port/file.h"
#include "study/rows/results_rows.h"
#include "study/study/failure.h"
#include "tssim/case.h"
#include "tssim/run_checks.h"

namespace sweep {
namespace {

// A field that is a number as results.csv writes one.
bool numberIn(const std::string& text, double& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}


// A case field's value as results.csv writes it: the shortest decimal that
// reads back as the float the case holds (an integer field as it is).
std::string caseValueText(int field, const std::string& text) {
  if (tssim::caseFields()[static_cast<size_t>(field)].integer) return text;
  float v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size()) return text;
  return tssim::shortestText(v);
}

}  // namespace

std::string unitOf(const std::string& column) {
  const size_t at = columnOf(column);
  if (at >= resultsTable().size() || resultsTable()[at].unit.empty()) return "-";
  return std::string(resultsTable()[at].unit);
}

struct ResultsXlsx::Book {
  std::string path, part;
  lxw_workbook* book = nullptr;
  lxw_worksheet* sheet = nullptr;
  lxw_format* bold = nullptr;
  std::vector<size_t> width;
  lxw_row_t next = 2;  // the header and the units first
  // Each case field's text in the first row, and whether a later row has
  // another: what the study holds fixed, for its sheet.
  std::vector<std::string> firstField;
  std::vector<bool> fieldDiffers;
  // A table's values of each field in the order its rows first take them,
  // the first kMostTold (and how many more).
  static constexpr size_t kMostTold = 20;
  std::vector<std::vector<std::string>> distinct;
  std::vector<size_t> more;
  // The rows on their way to the writer's thread, at most kQueued of them:
  // a spreadsheet takes some microseconds a cell, which the table, the
  // report and the charts need not wait for.
  static constexpr size_t kQueued = 1024;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<std::string>> queue;
  bool closing = false;
  std::thread writer;
  int64_t cut = 0;  // texts cut to a cell's most (the writer's, read once it has ended)
  void write(const std::vector<std::string>& fields);
  void drain();
};

std::string cellText(const std::string& text, int64_t& cut) {
  // A cell's characters as a spreadsheet counts them: UTF-16 units, two for
  // a character beyond the basic plane (a four-byte UTF-8 one).
  const auto units = [](unsigned char lead) {
    return (lead & 0xC0) == 0x80 ? 0 : lead >= 0xF0 ? 2 : 1;
  };
  size_t count = 0;
  for (unsigned char c : text) count += static_cast<size_t>(units(c));
  if (count <= kMostCellChars) return text;
  ++cut;
  const std::string mark = " [cut here: " + std::to_string(count) +
                           " characters in all, results.csv holds the whole]";
  size_t keep = 0, kept = 0;
  while (keep < text.size()) {
    const auto u = static_cast<size_t>(units(static_cast<unsigned char>(text[keep])));
    if (u > 0 && kept + u > kMostCellChars - mark.size()) break;
    kept += u;
    ++keep;
  }
  return text.substr(0, keep) + mark;
}

void ResultsXlsx::Book::drain() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    changed.wait(lock, [&] { return closing || !queue.empty(); });
    if (queue.empty()) return;  // closing, and every row written
    std::vector<std::string> fields = std::move(queue.front());
    queue.pop_front();
    changed.notify_all();
    lock.unlock();
    write(fields);
    lock.lock();
  }
}

ResultsXlsx::ResultsXlsx(const std::string& path) : book_(std::make_unique<Book>()) {
  Book& b = *book_;
  b.path = path;
  // libxlsxwriter opens its file itself: a fresh name beside, which is
  // taken away first (never written through a link planted there), then
  // renamed over the table's place.
  b.part = path + ".part";
  tssim::port::removeEntry(b.part);
  // Row by row, each written out as it comes: the memory stays that of a
  // row, whatever the study's size.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  b.book = workbook_new_opt(b.part.c_str(), &options);
  if (b.book == nullptr) throw WriteFailure(path + ": cannot be written");
  b.bold = workbook_add_format(b.book);
  format_set_bold(b.bold);
  lxw_format* unit = workbook_add_format(b.book);
  format_set_italic(unit);
  const std::vector<std::string>& columns = resultsColumns();
  b.sheet = workbook_add_worksheet(b.book, "results");
  b.width.assign(columns.size(), 8);
  // A row whole before the next (what is written out goes for good).
  for (size_t c = 0; c < columns.size(); ++c) {
    worksheet_write_string(b.sheet, 0, static_cast<lxw_col_t>(c), columns[c].c_str(), b.bold);
    b.width[c] = std::max(b.width[c], columns[c].size() + 2);
  }
  for (size_t c = 0; c < columns.size(); ++c) {
    worksheet_write_string(b.sheet, 1, static_cast<lxw_col_t>(c), unitOf(columns[c]).c_str(), unit);
  }
}

ResultsXlsx::~ResultsXlsx() {
  stopWriter();
  if (book_ && book_->book != nullptr) {
    workbook_close(book_->book);
    tssim::port::removeEntry(book_->part);
  }
}

void ResultsXlsx::stopWriter() {
  Book& b = *book_;
  if (!b.writer.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(b.mutex);
    b.closing = true;
  }
  b.changed.notify_all();
  b.writer.join();
}

void ResultsXlsx::add(const std::vector<std::string>& fields) {
  Book& b = *book_;
  if (!b.writer.joinable()) b.writer = std::thread([&b] { b.drain(); });
  std::unique_lock<std::mutex> lock(b.mutex);
  b.changed.wait(lock, [&] { return b.queue.size() < Book::kQueued; });
  b.queue.push_back(fields);
  b.changed.notify_all();
}

void ResultsXlsx::Book::write(const std::vector<std::string>& fields) {
  Book& b = *this;
  const std::vector<std::string>& columns = resultsColumns();
  for (int i = 0; i < tssim::kCaseFieldCount; ++i) {
    const size_t c = ResultsRow::caseFieldColumn(i);
    if (c >= fields.size()) continue;
    const auto k = static_cast<size_t>(i);
    if (b.firstField.size() < static_cast<size_t>(tssim::kCaseFieldCount)) {
      b.firstField.assign(tssim::kCaseFieldCount, "");
      b.fieldDiffers.assign(tssim::kCaseFieldCount, false);
      b.distinct.assign(tssim::kCaseFieldCount, {});
      b.more.assign(tssim::kCaseFieldCount, 0);
      for (int f = 0; f < tssim::kCaseFieldCount; ++f) {
        const size_t at = ResultsRow::caseFieldColumn(f);
        if (at < fields.size()) b.firstField[static_cast<size_t>(f)] = fields[at];
      }
    }
    b.fieldDiffers[k] = b.fieldDiffers[k] || fields[c] != b.firstField[k];
    std::vector<std::string>& seen = b.distinct[k];
    if (std::find(seen.begin(), seen.end(), fields[c]) == seen.end()) {
      if (seen.size() < Book::kMostTold) {
        seen.push_back(fields[c]);
      } else {
        ++b.more[k];  // an upper bound: a value past the first twenty is not kept
      }
    }
  }
  for (size_t c = 0; c < fields.size() && c < columns.size(); ++c) {
    const std::string& field = fields[c];
    if (field.empty()) continue;  // a figure that does not exist stays empty
    double v = 0;
    const auto col = static_cast<lxw_col_t>(c);
    // A text column holds words even where a value looks like a number.
    if (resultsTable()[c].type != ColumnType::kText && numberIn(field, v)) {
      worksheet_write_number(b.sheet, b.next, col, v, nullptr);
    } else {
      worksheet_write_string(b.sheet, b.next, col, cellText(field, b.cut).c_str(), nullptr);
    }
    b.width[c] = std::max(b.width[c], std::min<size_t>(field.size() + 2, 40));
  }
  ++b.next;
}

int64_t ResultsXlsx::finish(const StudyMeta& meta) {
  stopWriter();
  Book& b = *book_;
  const std::vector<std::string>& columns = resultsColumns();
  for (size_t c = 0; c < columns.size(); ++c) {
    worksheet_set_column(b.sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                         static_cast<double>(b.width[c]), nullptr);
  }
  worksheet_freeze_panes(b.sheet, 2, 1);
  worksheet_autofilter(b.sheet, 1, 0, std::max<lxw_row_t>(2, b.next - 1),
                       static_cast<lxw_col_t>(columns.size() - 1));

  lxw_worksheet* about = workbook_add_worksheet(b.book, "study");
  lxw_row_t at = 0;
  const auto line = [&](const std::string& first, const std::string& second,
                        lxw_format* f = nullptr) {
    worksheet_write_string(about, at, 0, cellText(first, b.cut).c_str(), f);
    if (!second.empty()) {
      worksheet_write_string(about, at, 1, cellText(second, b.cut).c_str(), nullptr);
    }
    ++at;
  };
  line("title", meta.title, b.bold);
  line("cases", std::to_string(meta.caseCount));
  // The varied values as results.csv writes each (500, 1000 beside 6, 8,
  // whatever the study file wrote), then every value held fixed with its
  // unit: what a reader of the sheet needs to know of the designs.
  std::vector<bool> varied(tssim::kCaseFieldCount, false);
  for (const Axis& a : meta.axes) {
    std::string values;
    for (const std::string& t : a.texts) {
      values += (values.empty() ? "" : ", ") + (a.isCaseField() ? caseValueText(a.field, t) : t);
    }
    if (a.isCaseField()) varied[static_cast<size_t>(a.field)] = true;
    if (a.isChargeHours()) varied[6] = true;  // the flow follows from the hours
    if (!a.unit().empty()) values += " " + std::string(a.unit());
    line("varied: " + a.name, values);
  }
  for (int i = 0; i < tssim::kCaseFieldCount && !b.firstField.empty(); ++i) {
    const auto k = static_cast<size_t>(i);
    if (varied[k]) continue;
    const tssim::CaseField& f = tssim::caseFields()[k];
    if (b.fieldDiffers[k]) {
      // A table's varied values, as results.csv writes them; a factorial's
      // field that no axis varies follows from each case (the steps of a
      // stability rule).
      std::string values;
      for (const std::string& v : b.distinct[k]) values += (values.empty() ? "" : ", ") + v;
      if (b.more[k] > 0) values += ", and more";
      if (!f.unit.empty()) values += " " + std::string(f.unit);
      line("varied: " + std::string(f.name),
           meta.axes.empty() ? values : "each case its own (from the study's step rule)");
      continue;
    }
    std::string value = b.firstField[k];
    if (!f.unit.empty()) value += " " + std::string(f.unit);
    if (i == 0) value += b.firstField[k] == "0" ? " (circular pipe)" : " (weir or slot)";
    line("fixed: " + std::string(f.name), value);
  }
  ++at;
  line("what the columns and flags mean", "", b.bold);
  for (const ResultsColumn& c : resultsTable()) line(c.name, std::string(c.meaning));
  for (const tssim::FlagMeaning& f : tssim::rowFlagMeanings()) {
    line("flag " + std::string(f.key), std::string(f.meaning));
  }
  worksheet_set_column(about, 0, 0, 34, nullptr);
  worksheet_set_column(about, 1, 1, 100, nullptr);
  const lxw_error closed = workbook_close(b.book);
  b.book = nullptr;
  if (closed != LXW_NO_ERROR) {
    tssim::port::removeEntry(b.part);
    throw WriteFailure(b.path + ": cannot be written");
  }
  const tssim::port::WriteResult moved = tssim::port::moveIntoPlace(b.part, b.path);
  throwIfFailed(moved, b.path);
  return b.cut;
}

}  // namespace sweep

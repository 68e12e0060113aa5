#include "sweep/results_xlsx.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "port/file.h"
#include "sweep/results_rows.h"
#include "tssim/run_checks.h"

namespace sweep {
namespace {

// A field that is a number as results.csv writes one.
bool numberIn(const std::string& text, double& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Columns that hold words even where a value looks like a number.
bool textColumn(const std::string& name) {
  return name == "reason" || name == "model" || name == "stability" || name == "flags" ||
         name == "label" || name == "case_id";
}

}  // namespace

std::string unitOf(const std::string& column) {
  static const std::map<std::string, std::string> units = {
      {"initial_temp", "°C"},      {"inlet_temp", "°C"},         {"supply_limit_temp", "°C"},
      {"flow_rate", "m³/h"},       {"tank_volume", "m³"},        {"water_depth", "m"},
      {"inlet_size", "m"},         {"weir_width", "m"},          {"diffusivity", "m²/h"},
      {"limit_time", "turnovers"}, {"usable_energy_kWh", "kWh"}, {"time_to_limit_h", "h"},
      {"outlet_end_C", "°C"},
  };
  const auto it = units.find(column);
  return it == units.end() ? "-" : it->second;
}

void writeResultsXlsx(const std::string& path, const StudyMeta& meta,
                      const std::vector<std::vector<std::string>>& rows) {
  // libxlsxwriter opens its file itself: a fresh name beside, which is
  // taken away first (never written through a link planted there), then
  // renamed over the table's place.
  const std::string part = path + ".part";
  std::error_code ec;
  std::filesystem::remove(part, ec);
  lxw_workbook* book = workbook_new(part.c_str());
  if (book == nullptr) throw std::runtime_error(path + ": cannot be written");
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  lxw_format* unit = workbook_add_format(book);
  format_set_italic(unit);
  const std::vector<std::string>& columns = resultsColumns();
  lxw_worksheet* sheet = workbook_add_worksheet(book, "results");
  std::vector<size_t> width(columns.size(), 8);
  for (size_t c = 0; c < columns.size(); ++c) {
    const auto col = static_cast<lxw_col_t>(c);
    worksheet_write_string(sheet, 0, col, columns[c].c_str(), bold);
    worksheet_write_string(sheet, 1, col, unitOf(columns[c]).c_str(), unit);
    width[c] = std::max(width[c], columns[c].size() + 2);
  }
  for (size_t r = 0; r < rows.size() && r < kMostSheetRows; ++r) {
    const auto row = static_cast<lxw_row_t>(r + 2);
    for (size_t c = 0; c < rows[r].size() && c < columns.size(); ++c) {
      const std::string& field = rows[r][c];
      if (field.empty()) continue;  // a figure that does not exist stays empty
      double v = 0;
      const auto col = static_cast<lxw_col_t>(c);
      if (!textColumn(columns[c]) && numberIn(field, v)) {
        worksheet_write_number(sheet, row, col, v, nullptr);
      } else {
        worksheet_write_string(sheet, row, col, field.c_str(), nullptr);
      }
      width[c] = std::max(width[c], std::min<size_t>(field.size() + 2, 40));
    }
  }
  for (size_t c = 0; c < columns.size(); ++c) {
    worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                         static_cast<double>(width[c]), nullptr);
  }
  worksheet_freeze_panes(sheet, 2, 1);
  const auto last =
      static_cast<lxw_row_t>(std::max<size_t>(2, std::min(rows.size(), kMostSheetRows) + 1));
  worksheet_autofilter(sheet, 1, 0, last, static_cast<lxw_col_t>(columns.size() - 1));

  lxw_worksheet* about = workbook_add_worksheet(book, "study");
  lxw_row_t at = 0;
  const auto line = [&](const std::string& a, const std::string& b, lxw_format* f = nullptr) {
    worksheet_write_string(about, at, 0, a.c_str(), f);
    if (!b.empty()) worksheet_write_string(about, at, 1, b.c_str(), nullptr);
    ++at;
  };
  line("title", meta.title, bold);
  line("cases", std::to_string(meta.caseCount));
  for (const Axis& a : meta.axes) {
    std::string values;
    for (const std::string& t : a.texts) values += (values.empty() ? "" : ", ") + t;
    line("varied: " + a.name, values);
  }
  ++at;
  line("what the figures and flags mean", "", bold);
  line("Qs", "the share of the tank's capacity usable before the outflow passes the supply limit");
  line("Etas", "the share it holds when the outflow passes the supply limit");
  line("Eta1", "the share it holds after one turnover");
  line("usable_energy_kWh", "Qs times the tank's capacity V·ρ·c·|T0 − Tin|");
  line("time_to_limit_h", "when the outflow passed the supply limit");
  for (const tssim::FlagMeaning& f : tssim::rowFlagMeanings()) {
    line("flag " + std::string(f.key), std::string(f.meaning));
  }
  worksheet_set_column(about, 0, 0, 34, nullptr);
  worksheet_set_column(about, 1, 1, 100, nullptr);
  if (workbook_close(book) != LXW_NO_ERROR) {
    std::filesystem::remove(part, ec);
    throw std::runtime_error(path + ": cannot be written");
  }
  const tssim::port::WriteResult moved = tssim::port::moveIntoPlace(part, path);
  if (!moved.ok()) throw std::runtime_error(path + ": " + moved.reason);
}

}  // namespace sweep

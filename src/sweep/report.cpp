#include "sweep/report.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

#include "support/format.h"
#include "support/parallel.h"
#include "sweep/best.h"
#include "sweep/embedded_bytes.h"
#include "sweep/report_pictures.h"
#include "sweep/results_rows.h"

namespace sweep {

// The page's script, built from report/ (report_script.cpp is generated).
extern const char* const kReportScriptParts[];
extern const size_t kReportScriptPartsCount;

namespace {

using Json = nlohmann::json;

std::string escapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The page: its data (`json`, and the pictures' gzip member in base64) and
// its script.
std::string reportPage(const std::string& title, const std::string& json,
                       const std::string& pictures) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n<title>";
  size_t script = 0;
  for (size_t i = 0; i < kReportScriptPartsCount; ++i) script += std::strlen(kReportScriptParts[i]);
  page.reserve(page.size() + title.size() * 6 + json.size() + pictures.size() + script + 512);
  page += escapeHtml(title.empty() ? "tssim-sweep study" : title);
  page += "</title></head>\n<body><div id=\"app\"></div>\n";
  page += "<script id=\"tssim-data\" type=\"application/octet-stream\">";
  page += base64(gzipped(json, tssim::support::hardwareThreads()));
  page += "</script>\n<script id=\"tssim-pictures\" type=\"application/octet-stream\">";
  page += pictures;
  page += "</script>\n<script>";
  for (size_t i = 0; i < kReportScriptPartsCount; ++i) page += kReportScriptParts[i];
  page += "</script>\n</body></html>\n";
  return page;
}

}  // namespace

ReportRows::ReportRows(const std::vector<Axis>& axes) : axes_(axes) {
  for (const Axis& a : axes) {
    shown.push_back(a.texts);
    seen_.emplace_back(a.texts.size(), a.isModel());  // a model is its key
  }
}

void ReportRows::add(const ResultsRow& row) {
  fields.push_back(row.fields);
  const std::vector<int>& levels = row.stored->entry.levels;
  for (size_t i = 0; i < axes_.size() && i < levels.size(); ++i) {
    const auto level = static_cast<size_t>(levels[i]);
    if (level < seen_[i].size() && !seen_[i][level]) {
      shown[i][level] = row.fields[ResultsRow::caseFieldColumn(axes_[i].field)];
      seen_[i][level] = true;
    }
  }
  if (row.stored->row.status != 0) ++refused[row.stored->row.reason];
  std::string_view flags = row.flags();
  while (!flags.empty()) {
    const size_t space = flags.find(' ');
    ++flagged[std::string(flags.substr(0, space))];
    flags = space == std::string_view::npos ? std::string_view() : flags.substr(space + 1);
  }
}

std::string reportOf(const StudyMeta& meta, const std::vector<StoredCase>& cases,
                     const ReportRows& rows, const Ranking& ranking, Store& store,
                     PicturePacker* packed) {
  Json j;
  j["title"] = meta.title;
  // The base case: the values every case shares, with units; for a table
  // (no axes) the first case's.
  j["base"] = Json::array();
  std::set<int> varied;
  for (const Axis& a : meta.axes) varied.insert(a.field);
  if (!cases.empty()) {
    const tssim::Case first = tssim::readCase(cases.front().entry.tsDat).values;
    for (int i = 0; i < tssim::kCaseFieldCount; ++i) {
      const tssim::CaseField& f = tssim::caseFields()[static_cast<size_t>(i)];
      j["base"].push_back({{"name", f.name},
                           {"text", varied.count(i) ? "varied" : tssim::caseFieldText(first, i)},
                           {"unit", f.unit}});
    }
  }
  const std::vector<std::vector<std::string>>& shown = rows.shown;
  j["axes"] = Json::array();
  for (size_t i = 0; i < meta.axes.size(); ++i) {
    const Axis& a = meta.axes[i];
    const bool model = a.isModel();
    j["axes"].push_back(
        {{"name", a.name},
         {"values", shown[i]},
         {"unit", model ? "" : std::string(tssim::caseFields()[static_cast<size_t>(a.field)].unit)},
         {"log", !model && logSpaced(a.texts)},
         {"isModel", model}});
  }
  j["columns"] = resultsColumns();
  j["rows"] = rows.fields;
  j["levels"] = Json::array();
  for (const StoredCase& c : cases) j["levels"].push_back(c.entry.levels);
  j["counts"] = {{"cases", meta.shardCaseCount()},
                 {"finished", cases.size()},
                 {"refused", rows.refused},
                 {"flagged", rows.flagged}};
  j["flags"] = Json::array();
  for (const tssim::FlagMeaning& f : tssim::rowFlagMeanings()) {
    j["flags"].push_back({{"key", f.key}, {"meaning", f.meaning}});
  }
  j["flags"].push_back({{"key", kUncheckedFlag}, {"meaning", kUncheckedMeaning}});

  j["best"] = {{"by", ranking.by},
               {"where", ranking.where},
               {"cases", ranking.cases},
               {"leftOut", ranking.leftOut}};

  // The pictures, in case order: those the run packed as its cases ran,
  // else the store's: every ranked case, and the others while there is
  // room beside the ranked ones still to come.
  std::optional<PicturePacker> own;
  int64_t beyond = 0;
  if (packed == nullptr) {
    packed = &own.emplace();
    std::set<int64_t> wanted(ranking.cases.begin(), ranking.cases.end());
    auto rankedToCome = static_cast<int64_t>(wanted.size());
    store.forEachPictures([&](int64_t n, const Pictures& p) {
      const bool ranked = wanted.count(n) > 0;
      rankedToCome -= ranked ? 1 : 0;
      if (ranked ||
          static_cast<int64_t>(packed->entries().size()) + rankedToCome < kMostPicturedCases) {
        packed->add(n, p);
      } else {
        ++beyond;
      }
      return true;
    });
  }
  Json index = Json::array();
  for (const PictureEntry& e : packed->entries()) {
    index.push_back({e.caseNumber, e.steps, e.stride, e.positions, e.points});
  }
  const auto pictured = static_cast<int64_t>(packed->entries().size());
  std::string note;
  int64_t finished = 0;
  for (const StoredCase& c : cases) finished += c.row.status == 0 ? 1 : 0;
  const int64_t old = finished - pictured - beyond;
  if (old > 0) {
    note = std::to_string(old) +
           " finished cases have no profiles here: an older tssim-sweep finished them, which kept "
           "none (tssim-sweep run --restart runs them again with their pictures).";
  }
  if (beyond > 0) {
    note += (note.empty() ? "" : " ") + std::to_string(beyond) +
            " cases' profiles are left out to keep the page small: the first " +
            std::to_string(kMostPicturedCases) + " are in it (--keep-files writes every case's).";
  }
  j["picturesNote"] = note;
  j["pictures"] = std::move(index);
  j["pictureBlock"] = kPictureBlock;
  // A table's label need not be UTF-8 (a spreadsheet may write Latin-1):
  // the page shows U+FFFD for a byte it cannot read.
  return reportPage(meta.title, j.dump(-1, ' ', false, Json::error_handler_t::replace),
                    packed->base64Member(tssim::support::hardwareThreads()));
}

}  // namespace sweep

#include "sweep/report.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/format.h"
#include "sweep/best.h"
#include "sweep/embedded_bytes.h"
#include "sweep/results_csv.h"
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

int compressionThreads() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The page: its data (`json`, and the pictures' bytes) and its script.
std::string reportPage(const std::string& title, const std::string& json,
                       const std::string& pictures) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n<title>";
  page += escapeHtml(title.empty() ? "tssim-sweep study" : title);
  page += "</title></head>\n<body><div id=\"app\"></div>\n";
  page += "<script id=\"tssim-data\" type=\"application/octet-stream\">";
  page += base64(gzipped(json, compressionThreads()));
  page += "</script>\n<script id=\"tssim-pictures\" type=\"application/octet-stream\">";
  page += base64(gzipped(pictures, compressionThreads()));
  page += "</script>\n<script>";
  for (size_t i = 0; i < kReportScriptPartsCount; ++i) page += kReportScriptParts[i];
  page += "</script>\n</body></html>\n";
  return page;
}

}  // namespace

void ReportRows::add(const ResultsRow& row) {
  fields.push_back(row.fields);
  if (row.stored->row.status != 0) ++refused[row.stored->row.reason];
  std::string_view flags = row.flags();
  while (!flags.empty()) {
    const size_t space = flags.find(' ');
    ++flagged[std::string(flags.substr(0, space))];
    flags = space == std::string_view::npos ? std::string_view() : flags.substr(space + 1);
  }
}

void writeReport(const std::string& dir, const StudyMeta& meta,
                 const std::vector<StoredCase>& cases, const ReportRows& rows,
                 const Ranking& ranking, Store& store, const std::map<int64_t, Pictures>* kept) {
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
  const std::vector<std::vector<std::string>> shown = axisValueTexts(meta.axes, cases);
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

  // The pictures: the ranked cases first, then the others in order, up to
  // the report's limit. An index in the JSON ([case, steps, stride,
  // positions, outlet points] each) and the floats apart, in binary: each
  // case's profiles, then its outlet.
  Json index = Json::array();
  std::vector<float> floats;
  std::set<int64_t> wanted(ranking.cases.begin(), ranking.cases.end());
  int64_t pictured = 0, beyond = 0;
  const auto add = [&](int64_t caseNumber, const Pictures& p) {
    index.push_back({caseNumber, p.steps, p.stride, p.positions, p.outlet.size()});
    floats.insert(floats.end(), p.profiles.begin(), p.profiles.end());
    floats.insert(floats.end(), p.outlet.begin(), p.outlet.end());
    ++pictured;
  };
  // One pass: the ranked cases are always in; the others while there is
  // room beside the ranked ones still to come.
  int64_t rankedToCome = static_cast<int64_t>(wanted.size());
  const auto take = [&](int64_t n, const Pictures& p) {
    if (wanted.count(n)) {
      --rankedToCome;
      add(n, p);
    } else if (pictured + rankedToCome < kMostPicturedCases) {
      add(n, p);
    } else {
      ++beyond;
    }
    return true;
  };
  if (kept != nullptr) {
    for (const auto& [n, p] : *kept) take(n, p);
  } else {
    store.forEachPictures(take);
  }
  // Little-endian, the bytes in four planes (the first byte of every float,
  // then the second, ...): the planes of the signs, exponents and high
  // mantissas then compress to little, which interleaved they would not.
  std::string pictures(floats.size() * 4, '\0');
  for (size_t i = 0; i < floats.size(); ++i) {
    const auto bits = std::bit_cast<uint32_t>(floats[i]);
    for (size_t k = 0; k < 4; ++k) {
      pictures[k * floats.size() + i] = static_cast<char>((bits >> (8 * k)) & 0xFF);
    }
  }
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
  replaceFileAtomically((std::filesystem::path(dir) / "report.html").string(),
                        reportPage(meta.title, j.dump(), pictures));
}

}  // namespace sweep

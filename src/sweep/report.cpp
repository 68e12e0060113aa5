#include "sweep/report.h"

#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "support/format.h"
#include "sweep/best.h"
#include "sweep/results_csv.h"
#include "sweep/results_rows.h"

namespace sweep {

// The page's script, built from report/ (report_script.cpp is generated).
extern const char* const kReportScriptParts[];
extern const size_t kReportScriptPartsCount;

namespace {

using Json = nlohmann::json;

std::string gzip(const std::string& text) {
  z_stream z{};
  // 15 + 16: a gzip header, which the browser's DecompressionStream reads.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("report: zlib cannot start");
  }
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("report: zlib cannot compress the data");
  return out;
}

std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return out;
}

// A float as ondo.out prints it ("%f"), in millionths: "0.668734" is 668734.
int64_t micro(float v) {
  std::string text = tssim::support::format("%f", static_cast<double>(v));
  text.erase(text.find('.'), 1);
  return std::stoll(text);
}

// Values spaced by a constant ratio and not by a constant step: a log range.
bool logSpaced(const std::vector<std::string>& texts) {
  if (texts.size() < 3) return false;
  std::vector<double> v;
  for (const std::string& t : texts) {
    char* end = nullptr;
    v.push_back(std::strtod(t.c_str(), &end));
    if (*end != '\0' || !(v.back() > 0)) return false;
  }
  bool ratio = true, step = true;
  for (size_t i = 2; i < v.size(); ++i) {
    ratio = ratio && std::fabs(v[i] / v[i - 1] - v[1] / v[0]) <= 1e-4 * (v[1] / v[0]);
    step = step && std::fabs((v[i] - v[i - 1]) - (v[1] - v[0])) <= 1e-4 * std::fabs(v[1] - v[0]);
  }
  return ratio && !step;
}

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

}  // namespace

std::string reportPage(const std::string& title, const std::string& json) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n<title>";
  page += escapeHtml(title.empty() ? "tssim-sweep study" : title);
  page += "</title></head>\n<body><div id=\"app\"></div>\n";
  page += "<script id=\"tssim-data\" type=\"application/octet-stream\">";
  page += base64(gzip(json));
  page += "</script>\n<script>";
  for (size_t i = 0; i < kReportScriptPartsCount; ++i) page += kReportScriptParts[i];
  page += "</script>\n</body></html>\n";
  return page;
}

void writeReport(const std::string& dir, const StudyMeta& meta,
                 const std::vector<StoredCase>& cases, Store& store) {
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
  // Each axis's values as the rows write them (the study may write 72.0 for
  // the 72 of a row): the text of the first case at each level.
  std::vector<std::vector<std::string>> shown(meta.axes.size());
  for (size_t i = 0; i < meta.axes.size(); ++i) shown[i] = meta.axes[i].texts;
  std::vector<std::vector<bool>> seen(meta.axes.size());
  for (size_t i = 0; i < meta.axes.size(); ++i) seen[i].assign(shown[i].size(), false);
  for (const StoredCase& c : cases) {
    const tssim::Case values = tssim::readCase(c.entry.tsDat).values;
    for (size_t i = 0; i < meta.axes.size() && i < c.entry.levels.size(); ++i) {
      const auto level = static_cast<size_t>(c.entry.levels[i]);
      if (meta.axes[i].isModel() || level >= shown[i].size() || seen[i][level]) continue;
      shown[i][level] = tssim::caseFieldText(values, meta.axes[i].field);
      seen[i][level] = true;
    }
  }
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
  j["rows"] = Json::array();
  j["levels"] = Json::array();
  for (const StoredCase& c : cases) j["levels"].push_back(c.entry.levels);
  std::map<std::string, int64_t> refused, flagged;
  forEachResultsRow(cases, meta.baseNotes, [&](const ResultsRow& row) {
    j["rows"].push_back(row.fields);
    if (row.stored->row.status != 0) ++refused[row.stored->row.reason];
    std::string_view flags = row.flags();
    while (!flags.empty()) {
      const size_t space = flags.find(' ');
      ++flagged[std::string(flags.substr(0, space))];
      flags = space == std::string_view::npos ? std::string_view() : flags.substr(space + 1);
    }
  });
  j["counts"] = {{"cases", meta.shardCaseCount()},
                 {"finished", cases.size()},
                 {"refused", refused},
                 {"flagged", flagged}};
  j["flags"] = Json::array();
  for (const tssim::FlagMeaning& f : tssim::rowFlagMeanings()) {
    j["flags"].push_back({{"key", f.key}, {"meaning", f.meaning}});
  }
  j["flags"].push_back({{"key", kUncheckedFlag},
                        {"meaning", "finished by an older tssim-sweep, which kept no checks"}});

  Selection s;
  if (meta.select) {
    s.count = meta.select->count;
    s.by = meta.select->by;
    for (const std::string& w : meta.select->where) s.where.push_back(parseCondition(w));
  }
  const Ranking ranking = rankBest(cases, meta, s, false);
  j["best"] = {{"by", s.by},
               {"where", meta.select ? meta.select->where : std::vector<std::string>{}},
               {"cases", ranking.cases},
               {"leftOut", ranking.leftOut}};

  // The pictures: the ranked cases first, then the others in order, up to
  // the report's limit.
  j["pictures"] = Json::object();
  std::set<int64_t> wanted(ranking.cases.begin(), ranking.cases.end());
  int64_t pictured = 0, beyond = 0;
  const auto add = [&](int64_t number, const Pictures& p) {
    Json profiles = Json::array();
    for (size_t k = 0; k <= tssim::kSnapshotCount; ++k) {
      Json values = Json::array();
      for (uint32_t i = 0; i < p.positions; ++i)
        values.push_back(micro(p.profiles[k * p.positions + i]));
      profiles.push_back(std::move(values));
    }
    Json outlet = Json::array();
    for (float v : p.outlet) outlet.push_back(micro(v));
    j["pictures"][std::to_string(number)] = {
        {"steps", p.steps}, {"stride", p.stride}, {"profiles", profiles}, {"outlet", outlet}};
    ++pictured;
  };
  store.forEachPictures([&](int64_t number, const Pictures& p) {
    if (wanted.count(number)) add(number, p);
    return true;
  });
  store.forEachPictures([&](int64_t number, const Pictures& p) {
    if (wanted.count(number)) return true;
    if (pictured >= kMostPicturedCases) {
      ++beyond;
      return true;
    }
    add(number, p);
    return true;
  });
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
  replaceFileAtomically((std::filesystem::path(dir) / "report.html").string(),
                        reportPage(meta.title, j.dump()));
}

}  // namespace sweep

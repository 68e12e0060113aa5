#include "sweep/report.h"

#include <zlib.h>

#include <charconv>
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
  if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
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

// A float as ondo.out prints it ("%f"), in millionths: "0.668734" is
// 668734. Worked out exactly, as printf does (the float's exact value
// rounded to six places, half to even), without printf's cost: a float is
// m 2^e with m below 2^24, so m 10^6 fits 64 bits.
int64_t micro(float v) {
  if (!std::isfinite(v)) return 0;
  int e = 0;
  const float fraction = std::frexp(std::fabs(v), &e);  // |v| = fraction 2^e, fraction in [0.5, 1)
  const auto m = static_cast<uint64_t>(std::ldexp(fraction, 24));  // exact: 24 bits
  const int shift = 24 - e;                                        // |v| = m 2^-shift
  uint64_t q = 0;
  if (shift <= 0) {
    q = (m << std::min(-shift, 20)) * 1000000;  // |v| < 2^44: theta is never near it
  } else if (shift < 64) {
    const uint64_t n = m * 1000000;  // below 2^44
    q = n >> shift;
    const uint64_t rest = n & ((uint64_t{1} << shift) - 1), half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }
  return v < 0 ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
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
                 const std::vector<StoredCase>& cases, const Ranking& ranking, Store& store) {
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
  j["flags"].push_back({{"key", kUncheckedFlag}, {"meaning", kUncheckedMeaning}});

  j["best"] = {{"by", ranking.by},
               {"where", ranking.where},
               {"cases", ranking.cases},
               {"leftOut", ranking.leftOut}};

  // The pictures, written by hand (hundreds of thousands of numbers: a
  // JSON value each would cost more than the rest of the report): the
  // ranked cases first, then the others in order, up to the report's limit.
  std::string pictures = "{";
  std::set<int64_t> wanted(ranking.cases.begin(), ranking.cases.end());
  int64_t pictured = 0, beyond = 0;
  const auto number = [&](int64_t v) {
    char buffer[24];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
    pictures.append(buffer, end);
  };
  const auto list = [&](const float* values, size_t n) {
    pictures += '[';
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) pictures += ',';
      number(micro(values[i]));
    }
    pictures += ']';
  };
  const auto add = [&](int64_t caseNumber, const Pictures& p) {
    if (pictured > 0) pictures += ',';
    pictures += '"';
    number(caseNumber);
    pictures += "\":{\"steps\":";
    number(p.steps);
    pictures += ",\"stride\":";
    number(p.stride);
    pictures += ",\"profiles\":[";
    for (size_t k = 0; k <= tssim::kSnapshotCount; ++k) {
      if (k > 0) pictures += ',';
      list(p.profiles.data() + k * p.positions, p.positions);
    }
    pictures += "],\"outlet\":";
    list(p.outlet.data(), p.outlet.size());
    pictures += '}';
    ++pictured;
  };
  // One pass: the ranked cases are always in; the others while there is
  // room beside the ranked ones still to come.
  int64_t rankedToCome = static_cast<int64_t>(wanted.size());
  store.forEachPictures([&](int64_t n, const Pictures& p) {
    if (wanted.count(n)) {
      --rankedToCome;
      add(n, p);
    } else if (pictured + rankedToCome < kMostPicturedCases) {
      add(n, p);
    } else {
      ++beyond;
    }
    return true;
  });
  pictures += '}';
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
  // The pictures go where their placeholder stands: a string no value of
  // the study can hold, as a key the page never reads.
  j["pictures"] = 0;
  std::string json = j.dump();
  const std::string placeholder = "\"pictures\":0";
  const size_t at = json.rfind(placeholder);
  json.replace(at, placeholder.size(), "\"pictures\":" + pictures);
  replaceFileAtomically((std::filesystem::path(dir) / "report.html").string(),
                        reportPage(meta.title, json));
}

}  // namespace sweep

#include "sweep/outputs/report.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

#include "support/format.h"
#include "support/parallel.h"
#include "support/text.h"
#include "sweep/outputs/best.h"
#include "sweep/outputs/embedded_bytes.h"
#include "sweep/outputs/report_pictures.h"
#include "study/rows/results_rows.h"
#include "study/study/failure.h"

namespace sweep {

// The page's script, built from report/ (report_script.cpp is generated).
extern const char* const kReportScriptParts[];
extern const size_t kReportScriptPartsCount;

namespace {

using Json = nlohmann::json;

// The page up to its pictures: its head, its script (which starts once the
// page is read: the data come after it) and the pictures' element opened.
std::string reportHead(const std::string& title) {
  std::string page = tssim::support::pageHead(title.empty() ? "tssim-sweep study" : title);
  size_t script = 0;
  for (size_t i = 0; i < kReportScriptPartsCount; ++i) script += std::strlen(kReportScriptParts[i]);
  page.reserve(page.size() + script + 512);
  page += "<script>";
  for (size_t i = 0; i < kReportScriptPartsCount; ++i) page += kReportScriptParts[i];
  page += "</script>\n<script id=\"tssim-pictures\" type=\"application/octet-stream\">";
  return page;
}

// `text` as a JSON string, as the page's JSON writes it: most fields are
// numbers and flags, written as they are; the rest through the JSON
// library (escapes, and U+FFFD for a byte that is not UTF-8).
void appendJsonString(std::string& out, const std::string& text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
  });
  if (!plain) {
    out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// What stands for the values of axis `i` in the page's JSON until they are
// written in its place.
std::string valuesMarker(size_t i) {
  return "@@tssim-axis-values-" + std::to_string(i) + "@@";
}

}  // namespace

ReportRows::ReportRows(const std::vector<Axis>& axes, int64_t total, int64_t most)
    : json(tssim::support::hardwareThreads()),
      stride((std::max<int64_t>(total, 1) + most - 1) / most),
      axes_(axes) {
  for (const Axis& a : axes) {
    shown.push_back(a.texts);
    seen_.emplace_back(a.texts.size(), a.isModel());  // a model is its key
  }
  // The rows first: the page looks its members up by name.
  json.add("{\"rows\":[");
}

bool ReportRows::kept(int64_t number) const {
  const auto sampled = keptCases.begin() + static_cast<std::ptrdiff_t>(sampled_);
  return std::binary_search(keptCases.begin(), sampled, number) ||
         std::find(sampled, keptCases.end(), number) != keptCases.end();
}

void ReportRows::keep(const ResultsRow& row) {
  std::string text = keptCases.empty() ? "[" : ",[";
  for (size_t i = 0; i < row.fields.size(); ++i) {
    if (i > 0) text += ',';
    appendJsonString(text, row.fields[i]);
  }
  text += ']';
  json.add(text);
  levelsText += levelsText.empty() ? "[" : ",[";
  const std::vector<int>& caseLevels = row.stored->entry.levels;
  for (size_t i = 0; i < caseLevels.size(); ++i) {
    if (i > 0) levelsText += ',';
    levelsText += std::to_string(caseLevels[i]);
  }
  levelsText += ']';
  keptCases.push_back(row.stored->entry.number);
}

void ReportRows::add(const ResultsRow& row) {
  if (seen++ % stride == 0) {
    keep(row);
    sampled_ = keptCases.size();
  }
  const tssim::Case& v = row.values;
  if (!first) {
    first = v;
    low.fill(v);
    high.fill(v);
  }
  for (int i = 0; i < tssim::kCaseFieldCount; ++i) {
    const auto k = static_cast<size_t>(i);
    if (tssim::caseFieldValue(v, i) < tssim::caseFieldValue(low[k], i)) low[k] = v;
    if (tssim::caseFieldValue(v, i) > tssim::caseFieldValue(high[k], i)) high[k] = v;
  }
  const std::vector<int>& levels = row.stored->entry.levels;
  for (size_t i = 0; i < axes_.size() && i < levels.size(); ++i) {
    const auto level = static_cast<size_t>(levels[i]);
    if (level < seen_[i].size() && !seen_[i][level]) {
      shown[i][level] = row.fields[columnOf(axes_[i].name)];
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

void writeReport(const std::string& dir, const std::string& title, const ReportData& data) {
  const std::string path = (std::filesystem::path(dir) / "report.html").string();
  tssim::port::WriteResult failure;
  const std::unique_ptr<tssim::port::ReplacingFile> file =
      tssim::port::ReplacingFile::open(path, failure);
  if (file) {
    file->append(reportHead(title));
    file->append(data.pictures);
    file->append("</script>\n<script id=\"tssim-data\" type=\"application/octet-stream\">");
    file->append(base64(data.jsonGzipped));
    file->append("</script>\n</body></html>\n");
    failure = file->commit();
  }
  throwIfFailed(failure, path);
}

ReportData reportOf(const StudyMeta& meta, ReportRows&& rows, const Ranking& ranking,
                    Store& store) {
  Json j;
  j["title"] = meta.title;
  // The base case: the values every case shares, with units; for a table
  // (no axes) the first case's.
  j["base"] = Json::array();
  std::set<int> varied;
  for (const Axis& a : meta.axes) varied.insert(a.isChargeHours() ? 6 : a.field);  // hours: the flow
  if (rows.first) {
    // A field that no axis varies may still differ between the cases (the
    // steps of a stability rule follow each case): its range, then.
    const auto& low = rows.low;
    const auto& high = rows.high;
    for (int i = 0; i < tssim::kCaseFieldCount; ++i) {
      const tssim::CaseField& f = tssim::caseFields()[static_cast<size_t>(i)];
      const auto k = static_cast<size_t>(i);
      const std::string lo = tssim::caseFieldText(low[k], i), hi = tssim::caseFieldText(high[k], i);
      const std::string text = varied.count(i) ? "varied"
                               : lo == hi      ? lo
                               : f.name == std::string_view("steps")
                                   ? "by the study's rule, " + lo + " to " + hi
                                   : lo + " to " + hi;
      j["base"].push_back({{"name", f.name},
                           {"text", text},
                           {"unit", f.unit},
                           {"fixed", varied.count(i) == 0 && lo == hi}});
    }
  }
  const std::vector<std::vector<std::string>>& shown = rows.shown;
  j["axes"] = Json::array();
  for (size_t i = 0; i < meta.axes.size(); ++i) {
    const Axis& a = meta.axes[i];
    const bool model = a.isModel();
    // The values (one a case in a study of one varied value) are written
    // into the text in their place, not held as JSON.
    j["axes"].push_back({{"name", a.name},
                         {"values", valuesMarker(i)},
                         {"unit", std::string(a.unit())},
                         {"log", !model && logSpaced(a.texts)},
                         {"isModel", model}});
  }
  j["columns"] = resultsColumns();
  // What each column means, for the page's glossary: the column table's words.
  j["columnMeanings"] = Json::object();
  for (const ResultsColumn& c : resultsTable()) j["columnMeanings"][c.name] = c.meaning;
  j["counts"] = {{"cases", meta.shardCaseCount()},
                 {"finished", rows.seen},
                 {"refused", rows.refused},
                 {"flagged", rows.flagged}};
  j["flags"] = Json::array();
  for (const tssim::FlagMeaning& f : tssim::rowFlagMeanings()) {
    j["flags"].push_back({{"key", f.key}, {"meaning", f.meaning}});
  }

  if (rows.stride > 1) {
    j["sample"] = {{"rows", rows.keptCases.size()}, {"of", rows.seen}, {"every", rows.stride}};
  }
  j["best"] = {{"by", ranking.by},
               {"ascending", ranking.ascending},
               {"where", ranking.where},
               {"cases", ranking.cases},
               {"leftOut", ranking.leftOut}};

  // The pictures, in case order, from the store: every ranked case, and
  // the others while there is room beside the ranked ones still to come.
  PicturePacker own;
  PicturePacker* packed = &own;
  int64_t beyond = 0;
  std::set<int64_t> wanted(ranking.cases.begin(), ranking.cases.end());
  auto rankedToCome = static_cast<int64_t>(wanted.size());
  // Once the page has no room beside the ranked cases still to come, it
  // never has again (a ranked case takes the room kept for it): from that
  // case on only the ranked ones are read, and the others counted.
  std::optional<int64_t> full;
  store.forEachPictures([&](int64_t n, const Pictures& p) {
    const bool ranked = wanted.count(n) > 0;
    if (!ranked &&
        static_cast<int64_t>(packed->entries().size()) + rankedToCome >= kMostPicturedCases) {
      full = n;
      return false;
    }
    rankedToCome -= ranked ? 1 : 0;
    packed->add(n, p);
    return true;
  });
  if (full) {
    beyond = store.picturedCount(*full);
    for (auto n = wanted.lower_bound(*full); n != wanted.end(); ++n) {
      if (const std::optional<Pictures> p = store.picturesOfCase(*n)) {
        packed->add(*n, *p);
        --beyond;
      }
    }
  }
  Json index = Json::array();
  for (const PictureEntry& e : packed->entries()) {
    index.push_back({e.caseNumber, e.steps, e.stride, e.positions, e.points});
  }
  const auto pictured = static_cast<int64_t>(packed->entries().size());
  std::string note;
  int64_t finished = rows.seen;
  for (const auto& [reason, count] : rows.refused) finished -= count;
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
  // The rows and levels first, then the other members: the page looks
  // them up by name.
  // The rows and their cases' levels, the bulk of the page's JSON, are
  // written as gathered: through the JSON library's values they took most
  // of its time.
  const std::string rest = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  rows.json.add("],\"levels\":[");
  rows.json.add(rows.levelsText);
  rows.json.add("],");
  std::string_view tail = std::string_view(rest).substr(1);
  for (size_t i = 0; i < shown.size(); ++i) {
    // Its first place is the axis's own: the names before it are the
    // fields' and JSON's keys in order ("axes" first).
    const std::string marker = "\"" + valuesMarker(i) + "\"";
    const size_t at = tail.find(marker);
    if (at == std::string_view::npos) throw std::logic_error("the report's axes");
    rows.json.add(tail.substr(0, at));
    std::string values = "[";
    for (size_t v = 0; v < shown[i].size(); ++v) {
      if (v > 0) values += ',';
      appendJsonString(values, shown[i][v]);
      if (values.size() >= (size_t{1} << 16)) {
        rows.json.add(values);
        values.clear();
      }
    }
    values += ']';
    rows.json.add(values);
    tail.remove_prefix(at + marker.size());
  }
  rows.json.add(tail);
  ReportData out;
  out.jsonGzipped = rows.json.finish();
  out.pictures = packed->base64Member(tssim::support::hardwareThreads());
  return out;
}

}  // namespace sweep

// report.html of an operation study: the batch studies' page (the same
// shell and script, report/src/operation_study.js drawing it), its data
// the study's table: the answer (the smallest design that carries the
// load), every row and its levels, the values varied and held fixed with
// their units, the columns' words, the best designs, sizing.csv's rows.
// Apart from the rest of the outputs: the page's script is tssim-sweep's.

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>

#include "study/rows/results_csv.h"
#include "study/study/conditions.h"
#include "support/parallel.h"
#include "sweep/operations/operation_outputs.h"
#include "sweep/outputs/embedded_bytes.h"
#include "sweep/outputs/report.h"
#include "sweep/outputs/report_pictures.h"

namespace sweep::operations {
namespace {

using Json = nlohmann::ordered_json;

// sizing.csv of DIR as its header and rows; null where a sizing has not run.
Json sizingOf(const std::string& dir) {
  std::ifstream in(std::filesystem::path(dir) / "sizing.csv", std::ios::binary);
  if (!in) return nullptr;
  Json rows = Json::array(), columns;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (columns.is_null()) {
      columns = csvFieldsOf(line);
    } else {
      rows.push_back(csvFieldsOf(line));
    }
  }
  return columns.is_null() ? Json(nullptr) : Json{{"columns", columns}, {"rows", rows}};
}

// The page's data gathered as the rows pass: a sample of them (every k-th,
// at most kMostReportRows, and the rows the findings name), their counts.
class ReportRows : public RowSink {
 public:
  ReportRows(const std::string& dir, const StudyTable& t)
      : dir_(dir),
        t_(t),
        json_(tssim::support::hardwareThreads()),
        stride_((std::max<int64_t>(t.finished, 1) + kMostReportRows - 1) / kMostReportRows) {
    // The rows first, then their levels and the rest: the page looks its
    // members up by name.
    json_.add("{\"rows\":[");
  }

  void add(const TableRow& r) override {
    if (r.status != 0) ++refused_[r.fields[*t_.table.columnOf("reason")]];
    std::istringstream flags(r.flags);
    for (std::string f; flags >> f;) ++flagged_[f];
    if (seen_++ % stride_ == 0) keep(r);
  }

  void finish(const Findings& f) override {
    for (const TableRow& r : f.best) keepOnce(r);
    if (f.carrying) keepOnce(*f.carrying);
    if (f.leastUnmet) keepOnce(*f.leastUnmet);
    const StudyTable& t = t_;
    Json j;
    j["kind"] = "operation";
    const auto title = t.meta.find("title");
    j["title"] = title == t.meta.end() || title->second.empty() ? "Operation study" : title->second;
    j["plant"] = t.table.columnOf("unmet_kWh").has_value();
    j["hot"] = t.table.columnOf("heater_kWh").has_value();
    j["columns"] = t.table.columns();
    j["axes"] = Json::array();
    for (size_t i = 0; i < t.axisColumns.size(); ++i) {
      j["axes"].push_back({{"name", t.axisColumns[i]},
                           {"path", t.axisPaths[i]},
                           {"values", t.axisValues[i]},
                           {"unit", unitOfColumn(t.axisPaths[i])},
                           {"log", false}});
    }
    // The batch page's base case: here every value the study holds is
    // varied or stands in `fixed`.
    j["base"] = Json::array();
    j["fixed"] = Json::array();
    for (const auto& [path, value] : t.fixed) {
      j["fixed"].push_back({{"name", path}, {"text", withUnit(value, unitOfColumn(path))}});
    }
    j["columnMeanings"] = Json::object();
    j["columnUnits"] = Json::object();
    for (const tssim::study::Column& c : operationColumns()) {
      if (!t.table.columnOf(std::string(c.name))) continue;
      j["columnMeanings"][std::string(c.name)] =
          meaningFor(std::string(c.meaning), t.table.columnOf("heater_kWh").has_value());
      j["columnUnits"][std::string(c.name)] = std::string(c.unit);
    }
    j["flags"] = Json::array();
    for (const auto& [key, meaning] : operationFlags()) {
      j["flags"].push_back({{"key", key}, {"meaning", meaning}});
    }
    j["counts"] = {{"cases", t.finished + static_cast<int64_t>(t.missing.size())},
                   {"finished", t.finished},
                   {"missing", static_cast<int64_t>(t.missing.size())},
                   {"refused", refused_},
                   {"flagged", flagged_}};
    if (stride_ > 1) {
      j["sample"] = {{"rows", static_cast<int64_t>(kept_.size())}, {"of", seen_}, {"every", stride_}};
    }
    const OperationSelect select = effective(t, t.select);
    Json best = {{"by", select.by.value_or("")},
                 {"ascending", select.ascending},
                 {"where", select.where},
                 {"cases", Json::array()},
                 {"leftOut", Json::array()}};
    for (const TableRow& r : f.best) best["cases"].push_back(r.number);
    if (!f.bestRefused.empty()) best["leftOut"].push_back(f.bestRefused);
    j["best"] = std::move(best);
    // The answer: the design that carries the load, found as `best` finds
    // it; else the one leaving the least unmet.
    j["answer"] = {{"case", f.carrying ? Json(f.carrying->number) : Json(nullptr)},
                   {"least", f.leastUnmet ? Json(f.leastUnmet->number) : Json(nullptr)},
                   {"by", t.table.columnOf("tank_volume") ? "tank_volume" : "peak_shaved_kW"}};
    j["sizing"] = sizingOf(dir_);
    j["pictures"] = Json::array();
    j["pictureBlock"] = kPictureBlock;
    j["picturesNote"] = "";
    json_.add("],\"levels\":[");
    json_.add(levels_);
    json_.add("],");
    json_.add(std::string_view(j.dump(-1, ' ', false, Json::error_handler_t::replace)).substr(1));
    ReportData data;
    data.jsonGzipped = json_.finish();
    data.pictures = PicturePacker().base64Member(tssim::support::hardwareThreads());
    writeReport(dir_, j["title"].get<std::string>(), data);
  }

 private:
  void keep(const TableRow& r) {
    std::string text = kept_.empty() ? "" : ",";
    text += Json(r.fields).dump(-1, ' ', false, Json::error_handler_t::replace);
    json_.add(text);
    levels_ += (kept_.empty() ? "" : ",") + Json(r.levels).dump();
    kept_.insert(r.number);
  }
  void keepOnce(const TableRow& r) {
    if (kept_.count(r.number) == 0) keep(r);
  }

  std::string dir_;
  const StudyTable& t_;
  GzipWriter json_;
  int64_t stride_ = 1, seen_ = 0;
  std::string levels_;
  std::set<int64_t> kept_;
  std::map<std::string, int64_t> refused_, flagged_;
};

}  // namespace

std::unique_ptr<RowSink> operationReport(const std::string& dir, const StudyTable& t) {
  return std::make_unique<ReportRows>(dir, t);
}

}  // namespace sweep::operations

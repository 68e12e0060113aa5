// report.html of an operation study: the batch studies' page (the same
// shell and script, report/src/operation_study.js drawing it), its data
// the study's table: the answer (the smallest design that carries the
// load), every row and its levels, the values varied and held fixed with
// their units, the columns' words, the best designs, sizing.csv's rows.
// Apart from the rest of the outputs: the page's script is tssim-sweep's.

#include <filesystem>
#include <fstream>
#include <map>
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

}  // namespace

void writeOperationReport(const std::string& dir, const StudyTable& t) {
  Json j;
  j["kind"] = "operation";
  const auto title = t.meta.find("title");
  j["title"] = title == t.meta.end() || title->second.empty() ? "Operation study" : title->second;
  j["plant"] = t.table.columnOf("unmet_kWh").has_value();
  j["hot"] = t.table.columnOf("heater_kWh").has_value();
  j["columns"] = t.table.columns();
  Json rows = Json::array(), levels = Json::array();
  std::map<std::string, int64_t> refused, flagged;
  for (const TableRow& r : t.rows) {
    rows.push_back(r.fields);
    levels.push_back(r.levels);
    if (r.status != 0) ++refused[r.fields[*t.table.columnOf("reason")]];
    std::istringstream flags(r.flags);
    for (std::string f; flags >> f;) ++flagged[f];
  }
  j["rows"] = std::move(rows);
  j["levels"] = std::move(levels);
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
    j["columnMeanings"][std::string(c.name)] = std::string(c.meaning);
    j["columnUnits"][std::string(c.name)] = std::string(c.unit);
  }
  j["flags"] = Json::array();
  for (const auto& [key, meaning] : operationFlags()) {
    j["flags"].push_back({{"key", key}, {"meaning", meaning}});
  }
  j["counts"] = {{"cases", static_cast<int64_t>(t.rows.size() + t.missing.size())},
                 {"finished", static_cast<int64_t>(t.rows.size())},
                 {"missing", static_cast<int64_t>(t.missing.size())},
                 {"refused", refused},
                 {"flagged", flagged}};
  const OperationSelect select = effective(t, t.select);
  Json best = {{"by", select.by.value_or("")},
               {"ascending", select.ascending},
               {"where", select.where},
               {"cases", Json::array()},
               {"leftOut", Json::array()}};
  try {
    for (const TableRow* r : bestRows(t, select)) best["cases"].push_back(r->number);
  } catch (const ConditionError& e) {
    best["leftOut"].push_back(e.told());
  }
  j["best"] = std::move(best);
  // The answer: the design that carries the load, found as `best` finds it.
  const TableRow* carrying = smallestCarrying(t);
  j["answer"] = {{"case", carrying ? Json(carrying->number) : Json(nullptr)},
                 {"by", t.table.columnOf("tank_volume") ? "tank_volume" : "peak_shaved_kW"}};
  j["sizing"] = sizingOf(dir);
  j["pictures"] = Json::array();
  j["pictureBlock"] = kPictureBlock;
  j["picturesNote"] = "";
  const int threads = tssim::support::hardwareThreads();
  ReportData data;
  data.jsonGzipped = gzipped(j.dump(-1, ' ', false, Json::error_handler_t::replace), threads);
  data.pictures = PicturePacker().base64Member(threads);
  writeReport(dir, j["title"].get<std::string>(), data);
}

}  // namespace sweep::operations

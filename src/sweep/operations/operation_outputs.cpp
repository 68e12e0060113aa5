#include "sweep/operations/operation_outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "port/file.h"
#include "sweep/commands/tell.h"
#include "study/study/conditions.h"

namespace sweep::operations {
namespace {

std::string html(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A figure in a table of the page: six significant digits, no exponent
// for a designer's magnitudes.
std::string tableNumber(double v) {
  char buffer[64];
  const double size = std::fabs(v);
  if (size >= 1e-3 && size < 1e9) {
    const int digits = std::max(0, 5 - static_cast<int>(std::floor(std::log10(size))));
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
  }
  return buffer;
}

// An axis's tick: whole numbers from a thousand, four digits below.
std::string tickText(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, std::fabs(v) >= 1000 ? "%.0f" : "%.4g", v);
  return buffer;
}

// A line chart in SVG of `ys` against `xs` (several series), ticks at
// each end and between.
std::string svgChart(const std::string& xName, const std::string& yName,
                     const std::vector<std::pair<std::string, std::vector<std::pair<double, double>>>>& series) {
  double x0 = INFINITY, x1 = -INFINITY, y0 = 0, y1 = -INFINITY;
  for (const auto& s : series) {
    for (const auto& [x, y] : s.second) {
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  if (!(x1 > x0)) x1 = x0 + 1;
  if (!(y1 > y0)) y1 = y0 + 1;
  // The legend above the plot, a line for each series.
  const double w = 720, left = 70, bottom = 40, right = 20;
  const double top = 16 + 14 * static_cast<double>(series.size());
  const double h = 280 + top;
  const auto px = [&](double x) { return left + (x - x0) / (x1 - x0) * (w - left - right); };
  const auto py = [&](double y) { return h - bottom - (y - y0) / (y1 - y0) * (h - top - bottom); };
  std::ostringstream s;
  s << "<svg class=\"chart\" viewBox=\"0 0 " << w << " " << h << "\" width=\"" << w << "\" height=\"" << h
    << "\" role=\"img\">";
  for (int i = 0; i <= 4; ++i) {
    const double y = y0 + (y1 - y0) * i / 4, x = x0 + (x1 - x0) * i / 4;
    s << "<line x1=\"" << left << "\" x2=\"" << w - right << "\" y1=\"" << py(y) << "\" y2=\"" << py(y)
      << "\" stroke=\"#ddd\"/><text x=\"" << left - 6 << "\" y=\"" << py(y) + 4
      << "\" text-anchor=\"end\" font-size=\"11\">" << tickText(y) << "</text>";
    s << "<text x=\"" << px(x) << "\" y=\"" << h - bottom + 16 << "\" text-anchor=\"middle\" font-size=\"11\">"
      << tickText(x) << "</text>";
  }
  static const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"};
  size_t k = 0;
  for (const auto& [name, points] : series) {
    const char* colour = kColours[k++ % 6];
    std::string path;
    for (const auto& [x, y] : points) {
      path += (path.empty() ? "M" : " L") + std::to_string(px(x)) + " " + std::to_string(py(y));
    }
    s << "<path d=\"" << path << "\" fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\"/>";
    for (const auto& [x, y] : points) {
      s << "<circle cx=\"" << px(x) << "\" cy=\"" << py(y) << "\" r=\"3\" fill=\"" << colour << "\"/>";
    }
    if (!name.empty()) {
      s << "<text x=\"" << w - right - 4 << "\" y=\"" << 14 * static_cast<double>(k)
        << "\" text-anchor=\"end\" font-size=\"11\" fill=\"" << colour << "\">" << html(name) << "</text>";
    }
  }
  s << "<text x=\"" << (left + w - right) / 2 << "\" y=\"" << h - 6
    << "\" text-anchor=\"middle\" font-size=\"12\">" << html(xName) << "</text>";
  s << "<text x=\"14\" y=\"" << (top + h - bottom) / 2 << "\" text-anchor=\"middle\" font-size=\"12\" "
    << "transform=\"rotate(-90 14 " << (top + h - bottom) / 2 << ")\">" << html(yName) << "</text>";
  s << "</svg>";
  return s.str();
}

std::string tableHtml(const StudyTable& t, const std::vector<const TableRow*>& rows) {
  std::string s = "<table><tr>";
  for (const std::string& c : t.table.columns()) s += "<th>" + html(c) + "</th>";
  s += "</tr>";
  for (const TableRow* r : rows) {
    s += "<tr>";
    for (const std::string& f : r->fields) {
      const std::optional<double> v = numberOf(f);
      s += "<td>" + html(v && f.size() > 8 ? tableNumber(*v) : f) + "</td>";
    }
    s += "</tr>";
  }
  return s + "</table>";
}

std::string readFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

std::string reportHtml(const std::string& dir, const StudyTable& t) {
  const std::string title = t.meta.count("title") && !t.meta.at("title").empty()
                                ? t.meta.at("title")
                                : std::string("Operation study");
  std::string s =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + html(title) +
      "</title><style>body{font-family:sans-serif;margin:2em;max-width:1100px}table{border-"
      "collapse:collapse;font-size:12px}td,th{border:1px solid #ccc;padding:2px "
      "6px;text-align:right}h2{margin-top:1.5em}.answer{font-size:1.2em;background:#eef;padding:"
      ".6em}tr.flagged td{background:#fdd}tr.best td{font-weight:bold}.chart{margin:.5em 0}"
      "</style></head><body><h1>" +
      html(title) + "</h1>";
  // The answer first: the smallest design that carries the load.
  // Carrying the load: no hour with load unmet (the kWh unmet keep the
  // rounding of the steps' sums, never quite 0).
  const std::optional<size_t> unmet = t.table.columnOf("unmet_kWh");
  const std::optional<size_t> volume = t.table.columnOf("tank_volume");
  OperationSelect carries;
  carries.count = 1;
  if (t.table.columnOf("unmet_hours")) carries.where.push_back("unmet_hours == 0");
  if (volume) {
    carries.by = "tank_volume";
    carries.ascending = true;
  }
  const std::vector<const TableRow*> answer = bestRows(t, carries);
  s += "<p class=\"answer\" id=\"answer\">";
  if (!answer.empty() && unmet) {
    s += "The smallest design that carries the load: case " + std::to_string(answer[0]->number);
    for (size_t i = 0; i < t.axisColumns.size(); ++i) {
      s += ", " + html(t.axisColumns[i]) + " " + html(answer[0]->fields[1 + i]);
    }
    s += ".";
  } else if (unmet) {
    s += "No design of the study carries the whole load.";
  } else if (!answer.empty()) {
    s += "The best design by " + html(carries.by.value_or(t.table.columns()[t.table.firstFigure()])) +
         ": case " + std::to_string(answer[0]->number) + ".";
  } else {
    s += "No case of the study has finished cleanly.";
  }
  s += " " + std::to_string(t.rows.size()) + " cases finished";
  if (!t.missing.empty()) s += ", " + std::to_string(t.missing.size()) + " missing";
  s += ".</p>";
  // The curves against the volume, a line for each combination of the
  // other values: unmet load first, then what the store does and saves.
  if (volume && !t.rows.empty()) {
    const size_t vAxis = *volume - 1;
    std::vector<size_t> figures;
    for (const char* name : {"unmet_kWh", "unmet_hours", "peak_shaved_kW", "tank_kWh", "cost",
                             "min_figure_of_merit"}) {
      if (const auto c = t.table.columnOf(name)) figures.push_back(*c);
    }
    for (size_t i = 0; figures.size() < 4 && i < t.table.figureCount(); ++i) {
      const size_t c = t.table.firstFigure() + i;
      if (std::find(figures.begin(), figures.end(), c) == figures.end()) figures.push_back(c);
    }
    for (const size_t yColumn : figures) {
      std::map<std::string, std::vector<std::pair<double, double>>> lines;
      for (const TableRow& r : t.rows) {
        const auto x = numberOf(r.fields[*volume]);
        const auto y = numberOf(r.fields[yColumn]);
        if (!x || !y || r.status != 0) continue;
        std::string key;
        for (size_t i = 0; i < t.axisColumns.size(); ++i) {
          if (i != vAxis) key += (key.empty() ? "" : ", ") + t.axisColumns[i] + " " + r.fields[1 + i];
        }
        lines[key].emplace_back(*x, *y);
      }
      std::vector<std::pair<std::string, std::vector<std::pair<double, double>>>> series;
      for (auto& [k, points] : lines) {
        std::sort(points.begin(), points.end());
        if (series.size() < 6) series.emplace_back(k, points);
      }
      if (series.empty()) continue;
      s += "<h2>" + html(t.table.columns()[yColumn]) + " against the tank volume</h2>" +
           "<div class=\"chart\">" +
           svgChart("tank_volume (m³)", t.table.columns()[yColumn], series) + "</div>";
    }
  }
  const std::vector<const TableRow*> best = bestRows(t, t.select);
  s += "<h2>The best designs</h2>" + tableHtml(t, best);
  const std::string sizing = readFileText((std::filesystem::path(dir) / "sizing.csv").string());
  if (!sizing.empty()) {
    s += "<h2 id=\"sizing\">Sizing</h2><table>";
    std::istringstream in(sizing);
    bool head = true;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      s += "<tr>";
      std::string cell;
      std::istringstream cells(line);
      while (std::getline(cells, cell, ',')) s += (head ? "<th>" : "<td>") + html(cell) + (head ? "</th>" : "</td>");
      s += "</tr>";
      head = false;
    }
    s += "</table>";
  }
  // Every case, the first page of them on the page (results.csv holds all).
  constexpr size_t kPageRows = 500;
  s += "<h2>The cases</h2><p id=\"pager-rows\">rows 1 to " +
       std::to_string(std::min(kPageRows, t.rows.size())) + " of " +
       std::to_string(t.rows.size()) + " cases (results.csv holds every one)</p>";
  s += "<p id=\"table-key\">Red rows carry flags (their meanings below); the bold row is the "
       "answer above. Every figure as results.csv holds it.</p>";
  s += "<table id=\"cases\"><thead><tr>";
  for (const std::string& c : t.table.columns()) s += "<th>" + html(c) + "</th>";
  s += "</tr></thead><tbody>";
  const int64_t answerCase = answer.empty() ? 0 : answer[0]->number;
  for (size_t i = 0; i < t.rows.size() && i < kPageRows; ++i) {
    const TableRow& r = t.rows[i];
    std::string classes = r.number == answerCase ? "best" : "";
    if (!r.flags.empty() || r.status != 0) classes += classes.empty() ? "flagged" : " flagged";
    s += "<tr data-case=\"" + std::to_string(r.number) + "\"" +
         (classes.empty() ? "" : " class=\"" + classes + "\"") + ">";
    for (const std::string& f : r.fields) s += "<td>" + html(f) + "</td>";
    s += "</tr>";
  }
  s += "</tbody></table>";
  // What the words mean.
  s += "<h2>Glossary</h2><dl id=\"glossary\">";
  for (const tssim::study::Column& c : operationColumns()) {
    if (!t.table.columnOf(std::string(c.name))) continue;
    s += "<dt>" + html(std::string(c.name)) + "</dt><dd>" + html(std::string(c.meaning)) +
         (c.unit.empty() ? "" : " (" + html(std::string(c.unit)) + ")") + "</dd>";
  }
  for (const auto& [flag, meaning] : operationFlags()) {
    s += "<dt>" + html(flag) + "</dt><dd>a flag: " + html(meaning) + "</dd>";
  }
  s += "</dl>";
  s += "<h2>Held fixed</h2><table>";
  for (const auto& [path, value] : t.fixed) s += "<tr><th>" + html(path) + "</th><td>" + html(value) + "</td></tr>";
  // The page is whole as it loads: it says so to whoever waits for it.
  s += "</table><script>window.tssimReport = { ready: true, kind: \"operation\" };</script>"
       "</body></html>\n";
  return s;
}

}  // namespace

StudyTable readStudyTable(OperationStore& store) {
  StudyTable t;
  t.meta = store.meta();
  if (t.meta.count("kind") == 0 || t.meta.at("kind") != "operation") {
    throw StoreError(store.path() + ": holds no study of an operation");
  }
  const nlohmann::json axes = nlohmann::json::parse(t.meta.at("axes"));
  for (const auto& a : axes) {
    t.axisPaths.push_back(a.at("path").get<std::string>());
    t.axisColumns.push_back(a.at("column").get<std::string>());
    std::vector<std::string> values;
    for (const auto& v : a.at("values")) values.push_back(cellOf(v.get<std::string>()));
    t.axisValues.push_back(std::move(values));
  }
  for (const auto& f : nlohmann::json::parse(t.meta.at("fixed"))) {
    t.fixed.emplace_back(f.at(0).get<std::string>(), f.at(1).get<std::string>());
  }
  t.table = OperationTable(t.axisColumns,
                           nlohmann::json::parse(t.meta.at("figures")).get<std::vector<std::string>>());
  const nlohmann::json select = nlohmann::json::parse(t.meta.at("select"));
  t.select.count = select.at("count").get<int64_t>();
  t.select.ascending = select.at("ascending").get<bool>();
  t.select.where = select.at("where").get<std::vector<std::string>>();
  if (select.contains("by")) t.select.by = select.at("by").get<std::string>();
  store.forEachCase([&](const OperationCase& c, const OperationRow* row) {
    if (row == nullptr) {
      t.missing.push_back(c.number);
    } else {
      t.rows.push_back(t.table.rowOf(c, *row, t.axisValues));
    }
  });
  // A merge holds the cases its shards held: those of no shard are missing too.
  const int64_t whole = std::stoll(t.meta.at("case_count"));
  if (t.meta.at("shard") == "0/1") {
    std::vector<bool> held(static_cast<size_t>(whole) + 1, false);
    for (const TableRow& r : t.rows) held[static_cast<size_t>(r.number)] = true;
    for (int64_t m : t.missing) held[static_cast<size_t>(m)] = true;
    for (int64_t k = 1; k <= whole; ++k) {
      if (!held[static_cast<size_t>(k)]) t.missing.push_back(k);
    }
    std::sort(t.missing.begin(), t.missing.end());
  }
  return t;
}

namespace {

// A select without its column ranks a plant's rows by the load they leave
// unmet (least first), a schedule's by its first figure.
OperationSelect effective(const StudyTable& t, OperationSelect select) {
  if (!select.by) {
    if (t.table.columnOf("unmet_kWh")) {
      select.by = "unmet_kWh";
      select.ascending = true;
    } else {
      select.by = t.table.columns()[t.table.firstFigure()];
    }
  }
  return select;
}

}  // namespace

std::vector<const TableRow*> bestRows(const StudyTable& t, const OperationSelect& given) {
  const OperationSelect select = effective(t, given);
  std::vector<TableCondition> conditions;
  for (const std::string& w : select.where) conditions.push_back(parseTableCondition(t.table, w));
  const std::string by = select.by.value_or(t.table.columns()[t.table.firstFigure()]);
  const std::optional<size_t> column = t.table.columnOf(by);
  if (!column) {
    std::string known;
    for (const std::string& k : t.table.columns()) known += (known.empty() ? "" : ", ") + k;
    throw ConditionError("--by " + by, 5, "no column '" + by + "' (the columns are " + known + ")");
  }
  std::vector<std::pair<double, const TableRow*>> ranked;
  for (const TableRow& r : t.rows) {
    if (r.status != 0 || !rankable(r.flags)) continue;
    bool ok = true;
    for (const TableCondition& c : conditions) ok = ok && c.holds(r);
    const std::optional<double> v = numberOf(r.fields[*column]);
    if (ok && v) ranked.emplace_back(*v, &r);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
    return select.ascending ? a.first < b.first : a.first > b.first;
  });
  std::vector<const TableRow*> out;
  for (const auto& [v, r] : ranked) {
    if (static_cast<int64_t>(out.size()) >= select.count) break;
    out.push_back(r);
  }
  return out;
}

std::string rowsCsv(const StudyTable& t, const std::vector<const TableRow*>& rows) {
  std::string out;
  const auto line = [&](const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + csvField(fields[i]);
    out += "\r\n";
  };
  line(t.table.columns());
  for (const TableRow* r : rows) line(r->fields);
  return out;
}

std::string resultsCsv(const StudyTable& t) {
  std::vector<const TableRow*> all;
  for (const TableRow& r : t.rows) all.push_back(&r);
  return rowsCsv(t, all);
}

std::string rowsText(const StudyTable& t, const std::vector<const TableRow*>& rows,
                     const OperationSelect& given) {
  const OperationSelect select = effective(t, given);
  const std::string by = select.by.value_or(t.table.columns()[t.table.firstFigure()]);
  std::string out = "best " + std::to_string(rows.size()) + " by " + by +
                    (select.ascending ? " (smallest first)" : " (largest first)");
  for (const std::string& w : select.where) out += ", where " + w;
  out += ":\n";
  const size_t byColumn = *t.table.columnOf(by);
  for (const TableRow* r : rows) {
    out += "  case " + r->fields[0] + ":";
    for (size_t i = 0; i < t.axisColumns.size(); ++i) out += " " + t.axisColumns[i] + " " + r->fields[1 + i];
    if (byColumn > t.axisColumns.size()) out += "; " + by + " " + r->fields[byColumn];
    out += "\n";
  }
  if (rows.empty()) out += "  none: no clean row meets the conditions\n";
  return out;
}

bool writeOperationOutputs(const std::string& dir, OperationStore& store, const Outputs& outputs,
                           bool printBest, const XlsxWriter& xlsx) {
  const StudyTable t = readStudyTable(store);
  const std::string csvPath = (std::filesystem::path(dir) / "results.csv").string();
  throwIfFailed(tssim::port::replaceFile(csvPath, resultsCsv(t)), csvPath);
  if (outputs.xlsx && xlsx) xlsx((std::filesystem::path(dir) / "results.xlsx").string(), t);
  if (outputs.report) {
    const std::string path = (std::filesystem::path(dir) / "report.html").string();
    throwIfFailed(tssim::port::replaceFile(path, reportHtml(dir, t)), path);
  }
  if (printBest && !t.rows.empty()) {
    try {
      std::fputs(rowsText(t, bestRows(t, t.select), t.select).c_str(), stdout);
    } catch (const ConditionError& e) {
      tell(e.told());
    }
  }
  if (!t.missing.empty()) {
    std::string list;
    for (size_t i = 0; i < t.missing.size() && i < 20; ++i) {
      list += (i ? ", " : "") + std::to_string(t.missing[i]);
    }
    if (t.missing.size() > 20) list += ", ...";
    // After a sizing (the only caller that prints no best designs) the
    // grid's cases its bisection did not need are not run, by design.
    if (!printBest) {
      tell(std::to_string(t.missing.size()) + " of the study's cases not run (" + list +
           "): a sizing runs only those its search needs; `tssim-sweep run` runs them all");
    } else {
      tell(std::to_string(t.missing.size()) + " cases missing: " + list);
    }
  }
  return t.missing.empty();
}

std::string compareTables(const StudyTable& a, const StudyTable& b, const std::string& nameA,
                          const std::string& nameB) {
  // The columns either study varies, matched by name; the figures both have.
  std::vector<std::string> keys = a.axisColumns;
  for (const std::string& c : b.axisColumns) {
    if (std::find(keys.begin(), keys.end(), c) == keys.end()) keys.push_back(c);
  }
  const auto keyOf = [&](const StudyTable& t, const TableRow& r) {
    std::string k;
    for (const std::string& c : keys) {
      const std::optional<size_t> at = t.table.columnOf(c);
      k += (at && *at <= t.axisColumns.size() ? r.fields[*at] : std::string("base")) + "\x1f";
    }
    return k;
  };
  std::vector<std::string> figures;
  for (size_t i = 0; i < a.table.figureCount(); ++i) {
    const std::string& f = a.table.columns()[a.table.firstFigure() + i];
    if (b.table.columnOf(f)) figures.push_back(f);
  }
  std::map<std::string, const TableRow*> inB;
  for (const TableRow& r : b.rows) inB[keyOf(b, r)] = &r;
  std::string out;
  std::vector<std::string> header = keys;
  for (const std::string& f : figures) {
    header.push_back(f + "_a");
    header.push_back(f + "_b");
    header.push_back(f + "_change");
  }
  for (size_t i = 0; i < header.size(); ++i) out += (i ? "," : "") + csvField(header[i]);
  out += "\r\n";
  int64_t matched = 0, onlyA = 0;
  for (const TableRow& r : a.rows) {
    const auto it = inB.find(keyOf(a, r));
    if (it == inB.end()) {
      ++onlyA;
      continue;
    }
    ++matched;
    std::vector<std::string> fields;
    for (const std::string& c : keys) {
      const std::optional<size_t> at = a.table.columnOf(c);
      const std::optional<size_t> bt = b.table.columnOf(c);
      fields.push_back(at && *at <= a.axisColumns.size() ? r.fields[*at]
                                                         : it->second->fields[*bt]);
    }
    for (const std::string& f : figures) {
      const std::string& va = r.fields[*a.table.columnOf(f)];
      const std::string& vb = it->second->fields[*b.table.columnOf(f)];
      fields.push_back(va);
      fields.push_back(vb);
      const auto x = numberOf(va), y = numberOf(vb);
      fields.push_back(x && y ? shortestOf(*y - *x) : "");
    }
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + csvField(fields[i]);
    out += "\r\n";
  }
  std::printf("%lld cases matched between %s and %s; %lld only in %s, %lld only in %s\n",
              static_cast<long long>(matched), nameA.c_str(), nameB.c_str(),
              static_cast<long long>(onlyA), nameA.c_str(),
              static_cast<long long>(static_cast<int64_t>(b.rows.size()) - matched), nameB.c_str());
  return out;
}

}  // namespace sweep::operations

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

const TableRow* smallestCarrying(const StudyTable& t) {
  if (!t.table.columnOf("unmet_kWh")) return nullptr;
  OperationSelect carries;
  carries.count = 1;
  carries.where.push_back("unmet_kWh == 0");
  if (t.table.columnOf("tank_volume")) {
    carries.by = "tank_volume";
    carries.ascending = true;
  } else if (t.table.columnOf("peak_shaved_kW")) {
    carries.by = "peak_shaved_kW";
  }
  const std::vector<const TableRow*> found = bestRows(t, carries);
  return found.empty() ? nullptr : found.front();
}

bool writeOperationOutputs(const std::string& dir, OperationStore& store, const Outputs& outputs,
                           bool printBest, const Writers& writers) {
  const StudyTable t = readStudyTable(store);
  const std::string csvPath = (std::filesystem::path(dir) / "results.csv").string();
  throwIfFailed(tssim::port::replaceFile(csvPath, resultsCsv(t)), csvPath);
  if (outputs.xlsx && writers.xlsx) writers.xlsx((std::filesystem::path(dir) / "results.xlsx").string(), t);
  if (outputs.report && writers.report) writers.report(dir, t);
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

// tssim-sweep compare A B: two studies side by side. What differs between
// them comes first (the values each holds or varies, the models, the
// version that recorded them); cases are matched by their model and the
// values that either study varies (the values each holds fixed may differ:
// two tank sizes), every figure's change is told, the largest first, and
// the cases only one of them has are counted with the first few.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <set>

#include "support/format.h"
#include "port/directory.h"
#include "port/file.h"
#include "support/study_paths.h"
#include "study/rows/results_csv.h"
#include "study/rows/results_rows.h"
#include "sweep/commands/study_lock.h"
#include "sweep/commands/sweep_commands.h"
#include "sweep/commands/tell.h"

namespace sweep {
namespace {

constexpr const char* kFigures[] = {
    "Qs", "Etas", "Eta1", "usable_energy_kWh", "time_to_limit_h", "heat_residual"};

size_t columnIndex(const std::string& name) {
  const auto& c = resultsColumns();
  return static_cast<size_t>(std::find(c.begin(), c.end(), name) - c.begin());
}

struct Side {
  StudyMeta meta;
  std::vector<StoredCase> cases;
  std::vector<std::vector<std::string>> rows;  // results.csv's fields
};

Side readSide(const std::string& dir) {
  if (!tssim::port::exists((std::filesystem::path(dir) / "sweep.db").string())) {
    throw StoreError(dir + " holds no study");
  }
  const StudyLock reading = holdToRead(dir);
  auto store = Store::open(dir, Store::Mode::kReadOnly);
  Side s;
  const std::optional<StudyMeta> meta = store->meta();
  if (!meta) throw StoreError(dir + " holds no study");
  s.meta = *meta;
  s.cases = store->finished();
  forEachResultsRow(s.cases, rowContextOf(s.meta),
                    [&](const ResultsRow& row) { s.rows.push_back(row.fields); });
  return s;
}

std::optional<double> numberOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Whether DIR/results.csv was written by a version whose usable energy was
// Qs times the capacity (before 1.1; this one's is Etas times it): a case
// whose usable_energy_kWh there is not what this version makes of the same
// stored figures.
bool exportedWithOldUsableEnergy(const std::string& dir,
                                 const std::vector<std::vector<std::string>>& rows) {
  std::ifstream in(std::filesystem::path(dir) / "results.csv", std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  const std::vector<std::string> header = csvFieldsOf(line);
  const auto at = [&](const char* name) {
    return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const size_t fileCase = at("case"), fileEnergy = at("usable_energy_kWh");
  if (fileCase >= header.size() || fileEnergy >= header.size()) return false;
  std::map<std::string, const std::string*> energyOf;
  const size_t number = columnIndex("case"), energy = columnIndex("usable_energy_kWh");
  for (const auto& row : rows) energyOf.emplace(row[number], &row[energy]);
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = csvFieldsOf(line);
    if (fields.size() <= std::max(fileCase, fileEnergy)) continue;
    const auto it = energyOf.find(fields[fileCase]);
    if (it != energyOf.end() && *it->second != fields[fileEnergy]) return true;
  }
  return false;
}

// A field as the text tells it: an empty one (a value the case does not
// use, as charge_hours where the flow is given) as "not used".
std::string shown(const std::string& field) {
  return field.empty() ? "not used" : field;
}

// What a study holds of one case field: its one value, or the values it
// varies in the order its cases first take them (at most six told).
std::string valuesOf(const Side& s, size_t column) {
  std::vector<std::string> seen;
  for (const auto& row : s.rows) {
    if (std::find(seen.begin(), seen.end(), row[column]) == seen.end()) seen.push_back(row[column]);
  }
  if (seen.empty()) return "none";
  if (seen.size() == 1) return shown(seen.front());
  std::string text = "varied (";
  for (size_t i = 0; i < seen.size() && i < 6; ++i) text += (i > 0 ? ", " : "") + shown(seen[i]);
  if (seen.size() > 6) text += ", and " + std::to_string(seen.size() - 6) + " more";
  return text + ")";
}

// The models a study's cases run with.
std::string modelsOf(const Side& s) {
  std::set<std::string> models;
  const size_t model = columnIndex("model");
  for (const auto& row : s.rows) models.insert(row[model]);
  std::string text;
  for (const std::string& m : models) text += (text.empty() ? "" : " and ") + m;
  return text.empty() ? "none" : text;
}

// What differs between two studies: each case field they hold or vary
// differently, the models, the turnovers and the version that recorded them.
std::vector<std::string> differencesOf(const Side& A, const Side& B, const std::string& a,
                                       const std::string& b) {
  std::vector<std::string> out;
  const auto told = [&](const std::string& name, const std::string& x, const std::string& y) {
    if (x != y) {
      out.push_back(tssim::support::format("  %-18s %s in %s; %s in %s", name.c_str(), x.c_str(),
                                           a.c_str(), y.c_str(), b.c_str()));
    }
  };
  for (int i = 0; i < tssim::kCaseFieldCount; ++i) {
    const std::string name(tssim::caseFields()[static_cast<size_t>(i)].name);
    const size_t column = columnIndex(name);
    told(name, valuesOf(A, column), valuesOf(B, column));
  }
  told("charge_hours", valuesOf(A, columnIndex("charge_hours")),
       valuesOf(B, columnIndex("charge_hours")));
  told("model", modelsOf(A), modelsOf(B));
  told("turnovers", std::to_string(A.meta.turnovers), std::to_string(B.meta.turnovers));
  told("version", A.meta.version.empty() ? "before 1.1" : A.meta.version,
       B.meta.version.empty() ? "before 1.1" : B.meta.version);
  return out;
}

}  // namespace

int compareCommand(const std::string& a, const std::string& b, const std::string& out) {
  if (toldOutputIsAStudysOwn(out)) return 2;
  try {
    const Side A = readSide(a), B = readSide(b);
    // The fields either study varies: what tells its cases apart (a table's
    // are the fields whose values differ between its rows).
    std::set<std::string> varied;
    for (const Side* s : {&A, &B}) {
      for (const Axis& axis : s->meta.axes) {
        if (!axis.isModel()) varied.insert(axis.name);
      }
      for (int i = 0; s->meta.axes.empty() && i < tssim::kCaseFieldCount; ++i) {
        const std::string name(tssim::caseFields()[static_cast<size_t>(i)].name);
        if (valuesOf(*s, columnIndex(name)).rfind("varied", 0) == 0) varied.insert(name);
      }
    }
    std::vector<size_t> keyColumns;
    for (const std::string& name : varied) keyColumns.push_back(columnIndex(name));
    const size_t model = columnIndex("model"), number = columnIndex("case");
    const auto keyOf = [&](const std::vector<std::string>& row) {
      std::string key = row[model];
      for (size_t c : keyColumns) key += "\x1f" + row[c];
      return key;
    };
    const auto whatOf = [&](const std::vector<std::string>& row) {
      std::string what = row[model];
      for (size_t c : keyColumns) what += " " + resultsColumns()[c] + " " + shown(row[c]);
      return what;
    };
    std::map<std::string, const std::vector<std::string>*> inB;
    for (const auto& row : B.rows) inB.emplace(keyOf(row), &row);
    std::vector<std::string> header{"a_case", "b_case", "model"};
    for (const std::string& name : varied) header.push_back(name);
    for (const char* f : kFigures) {
      header.push_back(std::string("a_") + f);
      header.push_back(std::string("b_") + f);
      header.push_back(std::string("change_") + f);
    }
    header.emplace_back("side");
    // Every case of both: those in both with their changes, the largest
    // change of Etas first; then those in one only, marked by its side.
    struct Line {
      std::optional<double> etas;  // the change, for a case in both with Etas in both
      std::vector<std::string> fields;
      std::string told;
    };
    std::vector<Line> both;
    std::vector<std::string> onlyA, onlyB;
    std::vector<std::vector<std::string>> onlyRows;
    const auto lineOf = [&](const std::vector<std::string>* x, const std::vector<std::string>* y,
                            const char* side) {
      const std::vector<std::string>& any = x != nullptr ? *x : *y;
      Line l;
      l.fields = {x != nullptr ? (*x)[number] : "", y != nullptr ? (*y)[number] : "", any[model]};
      for (size_t c : keyColumns) l.fields.push_back(any[c]);
      for (const char* f : kFigures) {
        const size_t c = columnIndex(f);
        l.fields.push_back(x != nullptr ? (*x)[c] : "");
        l.fields.push_back(y != nullptr ? (*y)[c] : "");
        const auto p = x != nullptr ? numberOf((*x)[c]) : std::nullopt;
        const auto q = y != nullptr ? numberOf((*y)[c]) : std::nullopt;
        if (p && q) {
          char text[32];
          std::snprintf(text, sizeof text, "%.6g", *q - *p + 0.0);
          l.fields.emplace_back(text);
          if (std::string(f) == "Etas") l.etas = *q - *p;
        } else {
          l.fields.emplace_back();
        }
      }
      l.fields.emplace_back(side);
      return l;
    };
    std::set<std::string> matched;
    const size_t etas = columnIndex("Etas");
    for (const auto& row : A.rows) {
      const std::string key = keyOf(row);
      const auto it = inB.find(key);
      if (it == inB.end()) {
        onlyA.push_back("case " + row[number] + " (" + whatOf(row) + ")");
        onlyRows.push_back(lineOf(&row, nullptr, "a").fields);
        continue;
      }
      matched.insert(key);
      const auto& other = *it->second;
      Line l = lineOf(&row, &other, "both");
      l.told = tssim::support::format(
          "  %-40s Etas %s -> %s (%+.4f)", whatOf(row).c_str(),
          row[etas].empty() ? "none" : row[etas].c_str(),
          other[etas].empty() ? "none" : other[etas].c_str(), l.etas.value_or(0.0));
      both.push_back(std::move(l));
    }
    for (const auto& row : B.rows) {
      if (matched.count(keyOf(row)) > 0) continue;
      onlyB.push_back("case " + row[number] + " (" + whatOf(row) + ")");
      onlyRows.push_back(lineOf(nullptr, &row, "b").fields);
    }
    std::stable_sort(both.begin(), both.end(), [](const Line& x, const Line& y) {
      return std::fabs(x.etas.value_or(0.0)) > std::fabs(y.etas.value_or(0.0));
    });
    std::string table;
    appendCsvRow(table, header);
    for (const Line& l : both) appendCsvRow(table, l.fields);
    for (const auto& fields : onlyRows) appendCsvRow(table, fields);
    throwIfFailed(tssim::port::writeOutput(out, table), out);

    // What differs between the two studies first, then their cases.
    std::string text;
    const std::vector<std::string> differences = differencesOf(A, B, a, b);
    if (differences.empty()) {
      text += "the two studies hold the same values, models and version\n";
    } else {
      text += "what differs between the two studies:\n";
      for (const std::string& d : differences) text += d + "\n";
    }
    for (const std::string* dir : {&a, &b}) {
      if (!exportedWithOldUsableEnergy(*dir, dir == &a ? A.rows : B.rows)) continue;
      text += "note: " + *dir +
              "/results.csv was exported by a version before 1.1, whose usable_energy_kWh was "
              "Qs times the capacity; this one's is Etas times it, as compared here "
              "(tssim-sweep export " +
              *dir + " writes it anew)\n";
    }
    text += std::to_string(both.size()) + " cases in both, " + std::to_string(onlyA.size()) +
            " only in " + a + ", " + std::to_string(onlyB.size()) + " only in " + b + "\n";
    for (const auto& [list, where] : {std::pair{&onlyA, &a}, {&onlyB, &b}}) {
      if (list->empty()) continue;
      std::string first;
      for (size_t i = 0; i < list->size() && i < 3; ++i) first += (i > 0 ? ", " : "") + (*list)[i];
      text += "  only in " + *where + ": " + first +
              (list->size() > 3 ? ", and " + std::to_string(list->size() - 3) + " more" : "") +
              "\n";
    }
    const size_t nonzero = static_cast<size_t>(std::count_if(
        both.begin(), both.end(), [](const Line& l) { return l.etas.value_or(0.0) != 0; }));
    text += nonzero == 0
                ? "no figure differs between the cases in both\n"
                : "the largest changes of Etas (" + std::to_string(nonzero) + " cases differ):\n";
    for (size_t i = 0; i < both.size() && i < 10 && both[i].etas.value_or(0.0) != 0; ++i) {
      text += both[i].told + "\n";
    }
    text += "every case of both in " + out +
            ", the largest change first (side: both, a or b)\n";
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      tell("standard output: cannot be written");
      return 1;
    }
    return 0;
  } catch (...) {
    return toldCurrentException();
  }
}

}  // namespace sweep

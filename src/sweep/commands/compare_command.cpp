// tssim-sweep compare A B: two studies side by side. Cases are matched by
// their model and the values that either study varies (the values each
// holds fixed may differ: two tank sizes), and every figure's change is
// told, the largest first; the cases only one of them has are listed.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <set>

#include "support/format.h"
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
  if (!std::filesystem::exists(std::filesystem::path(dir) / "sweep.db")) {
    throw std::runtime_error(dir + " holds no study");
  }
  const StudyLock reading = holdToRead(dir);
  auto store = Store::open(dir, Store::Mode::kReadOnly);
  Side s;
  const std::optional<StudyMeta> meta = store->meta();
  if (!meta) throw std::runtime_error(dir + " holds no study");
  s.meta = *meta;
  s.cases = store->finished();
  forEachResultsRow(s.cases, s.meta.baseNotes,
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

// The fields of one RFC 4180 line (no line end inside a field: results.csv
// quotes only labels, which hold none).
std::vector<std::string> csvFieldsOf(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (quoted) {
      if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        fields.back() += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      fields.emplace_back();
    } else if (ch != '\r') {
      fields.back() += ch;
    }
  }
  return fields;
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

}  // namespace

int compareCommand(const std::string& a, const std::string& b, const std::string& out) {
  if (const auto study = tssim::support::studyOwning(out)) {
    tell(out + " is a study's own (" + *study + "): compare writes its table elsewhere");
    return 2;
  }
  try {
    const Side A = readSide(a), B = readSide(b);
    // The fields either study varies: what tells its cases apart.
    std::set<std::string> varied;
    for (const Side* s : {&A, &B}) {
      for (const Axis& axis : s->meta.axes) {
        if (!axis.isModel()) varied.insert(axis.name);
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
    std::map<std::string, const std::vector<std::string>*> inB;
    for (const auto& row : B.rows) inB.emplace(keyOf(row), &row);
    std::string table = "";
    std::vector<std::string> header{"a_case", "b_case", "model"};
    for (const std::string& name : varied) header.push_back(name);
    for (const char* f : kFigures) {
      header.push_back(std::string("a_") + f);
      header.push_back(std::string("b_") + f);
      header.push_back(std::string("change_") + f);
    }
    appendCsvRow(table, header);
    struct Change {
      double etas;
      std::string line;
    };
    std::vector<Change> changes;
    std::vector<std::string> onlyA;
    std::set<std::string> matched;
    for (const auto& row : A.rows) {
      const std::string key = keyOf(row);
      const auto it = inB.find(key);
      std::string what = row[model];
      for (size_t k = 0; k < keyColumns.size(); ++k) {
        what += " " + resultsColumns()[keyColumns[k]] + " " + row[keyColumns[k]];
      }
      if (it == inB.end()) {
        onlyA.push_back("case " + row[number] + ": " + what);
        continue;
      }
      matched.insert(key);
      const auto& other = *it->second;
      std::vector<std::string> fields{row[number], other[number], row[model]};
      for (size_t c : keyColumns) fields.push_back(row[c]);
      double etasChange = 0;
      for (const char* f : kFigures) {
        const size_t c = columnIndex(f);
        fields.push_back(row[c]);
        fields.push_back(other[c]);
        const auto x = numberOf(row[c]), y = numberOf(other[c]);
        if (x && y) {
          char text[32];
          std::snprintf(text, sizeof text, "%.6g", *y - *x + 0.0);
          fields.emplace_back(text);
          if (std::string(f) == "Etas") etasChange = *y - *x;
        } else {
          fields.emplace_back();
        }
      }
      appendCsvRow(table, fields);
      const size_t etas = columnIndex("Etas");
      changes.push_back(
          {etasChange,
           tssim::support::format("  %-40s Etas %s -> %s (%+.4f)", what.c_str(),
                                  row[etas].empty() ? "none" : row[etas].c_str(),
                                  other[etas].empty() ? "none" : other[etas].c_str(), etasChange)});
    }
    std::vector<std::string> onlyB;
    for (const auto& row : B.rows) {
      if (matched.count(keyOf(row)) > 0) continue;
      std::string what = row[model];
      for (size_t c : keyColumns) what += " " + resultsColumns()[c] + " " + row[c];
      onlyB.push_back("case " + row[number] + ": " + what);
    }
    throwIfFailed(tssim::port::writeOutput(out, table), out);
    std::stable_sort(changes.begin(), changes.end(), [](const Change& x, const Change& y) {
      return std::fabs(x.etas) > std::fabs(y.etas);
    });
    std::string text;
    for (const std::string* dir : {&a, &b}) {
      if (!exportedWithOldUsableEnergy(*dir, dir == &a ? A.rows : B.rows)) continue;
      text += "note: " + *dir +
              "/results.csv was exported by a version before 1.1, whose usable_energy_kWh was "
              "Qs times the capacity; this one's is Etas times it, as compared here "
              "(tssim-sweep export " +
              *dir + " writes it anew)\n";
    }
    text += std::to_string(changes.size()) + " cases in both, " +
                       std::to_string(onlyA.size()) + " only in " + a + ", " +
                       std::to_string(onlyB.size()) + " only in " + b + "\n";
    const size_t nonzero = static_cast<size_t>(
        std::count_if(changes.begin(), changes.end(), [](const Change& c) { return c.etas != 0; }));
    text += nonzero == 0
                ? "no figure differs between the cases in both\n"
                : "the largest changes of Etas (" + std::to_string(nonzero) + " cases differ):\n";
    for (size_t i = 0; i < changes.size() && i < 10 && changes[i].etas != 0; ++i) {
      text += changes[i].line + "\n";
    }
    for (const auto& [list, where] : {std::pair{&onlyA, &a}, {&onlyB, &b}}) {
      if (list->empty()) continue;
      text += "only in " + *where + ":\n";
      for (size_t i = 0; i < list->size() && i < 20; ++i) text += "  " + (*list)[i] + "\n";
      if (list->size() > 20) text += "  and " + std::to_string(list->size() - 20) + " more\n";
    }
    text += "every figure of the cases in both in " + out + "\n";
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

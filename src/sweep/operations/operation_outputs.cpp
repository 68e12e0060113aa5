/*
 * Turns an operation study's store into tables, rankings, result files and a comparison of two
 * studies. readStudyShape rebuilds the columns and the list of missing cases from the meta, and
 * forEachRow then hands on the finished rows one at a time. writeOperationOutputs sends each row
 * to the file writers and to the rankings in the same pass, and closes the files when the findings
 * are known. A Ranking keeps no more rows than its select asks for, so neither files nor rankings
 * need the whole table; compareTables does, and works on two tables read in full.
 */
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

// Reads what is needed before the first row: columns, fixed values, select, and which cases have
// no run. The rows are left out, so that callers can stream them.
StudyTable readStudyShape(OperationStore& store) {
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
    // Values are brought to the form of a table cell here, so that what rowOf puts in a row's axis
    // columns is ready to print and compare.
    for (const auto& v : a.at("values")) values.push_back(cellOf(v.get<std::string>()));
    t.axisValues.push_back(std::move(values));
  }
  for (const auto& f : nlohmann::json::parse(t.meta.at("fixed"))) {
    t.fixed.emplace_back(f.at(0).get<std::string>(), f.at(1).get<std::string>());
  }
  t.table = OperationTable(t.axisColumns,
                           nlohmann::json::parse(t.meta.at("figures")).get<std::vector<std::string>>(),
                           t.axisValues);
  const nlohmann::json select = nlohmann::json::parse(t.meta.at("select"));
  t.select.count = select.at("count").get<int64_t>();
  t.select.ascending = select.at("ascending").get<bool>();
  t.select.where = select.at("where").get<std::vector<std::string>>();
  if (select.contains("by")) t.select.by = select.at("by").get<std::string>();
  // A merge holds the cases its shards held: those of no shard are missing too.
  const int64_t whole = std::stoll(t.meta.at("case_count"));
  // A store of one shard lists its own cases, and the numbers it lacks belong to other shards;
  // they count as missing only where the store stands for the whole study.
  const bool merged = t.meta.at("shard") == "0/1";
  // Indexed by case number, which starts at 1, so place 0 goes unused. Left empty for a single
  // shard.
  std::vector<bool> held(merged ? static_cast<size_t>(whole) + 1 : 0, false);
  store.forEachCase([&](const OperationCase& c, const OperationRow* row) {
    // A null row is a case the store holds without a run.
    if (row == nullptr) t.missing.push_back(c.number);
    t.finished += row == nullptr ? 0 : 1;
    if (merged && c.number >= 1 && c.number <= whole) held[static_cast<size_t>(c.number)] = true;
  });
  if (merged) {
    for (int64_t k = 1; k <= whole; ++k) {
      if (!held[static_cast<size_t>(k)]) t.missing.push_back(k);
    }
    // The cases held without a run were listed first, those held by no shard after them. With 5
    // cases, 1, 2 and 4 held and 2 not run, the list is 2, 3, 5 once sorted.
    std::sort(t.missing.begin(), t.missing.end());
  }
  return t;
}

// Cases without a run are skipped. A callback that wants a row later has to copy it, as
// readStudyTable and Ranking::add do.
void forEachRow(OperationStore& store, const StudyTable& shape,
                const std::function<void(const TableRow&)>& each) {
  store.forEachCase([&](const OperationCase& c, const OperationRow* row) {
    if (row != nullptr) each(shape.table.rowOf(c, *row, shape.axisValues));
  });
}

StudyTable readStudyTable(OperationStore& store) {
  StudyTable t = readStudyShape(store);
  forEachRow(store, t, [&](const TableRow& r) { t.rows.push_back(r); });
  return t;
}

// Fills in the column when none is named: unmet_kWh, then smallest first whatever direction was
// given, or else the first figure in the given direction. A select that names its column comes
// back unchanged, so applying this twice does no harm.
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

// Throws ConditionError for a condition or column the table cannot serve, before any row is read.
// The order of ranked_ is taken from select_, so select_ has to be declared ahead of it in the
// class; the direction is copied into the comparison.
Ranking::Ranking(const StudyTable& t, const OperationSelect& given)
    : select_(effective(t, given)),
      ranked_([ascending = select_.ascending](double a, double b) {
        return ascending ? a < b : a > b;
      }) {
  for (const std::string& w : select_.where) {
    conditions_.push_back(parseCondition(w, t.table.conditionColumns()));
  }
  // The name is looked up once and its index kept, as add runs for each row of the study.
  const std::optional<size_t> column = t.table.columnOf(*select_.by);
  if (!column) {
    std::string known;
    for (const std::string& k : t.table.columns()) known += (known.empty() ? "" : ", ") + k;
    throw ConditionError("--by " + *select_.by, 5,
                         "no column '" + *select_.by + "' (the columns are " + known + ")");
  }
  if (t.table.isText(*select_.by)) {
    throw ConditionError("--by " + *select_.by, 5,
                         *select_.by + " is text: rank by a column of numbers");
  }
  column_ = *column;
}

void Ranking::add(const TableRow& r) {
  // A count below 1 has to end here: the test for a full ranking further down looks at the last
  // row held, and there would be none.
  if (r.status != 0 || !rankable(r.flags) || select_.count < 1) return;
  for (const Condition& c : conditions_) {
    if (!c.holds(r.fields[c.column])) return;
  }
  // A cell without a number has no rank and stays out, even when its row meets the conditions.
  const std::optional<double> v = numberOf(r.fields[column_]);
  if (!v) return;
  // A row ranked no higher than the last of a full ranking stays out;
  // else it goes after every row ranked as high (ties in case order).
  if (static_cast<int64_t>(ranked_.size()) >= select_.count &&
      !ranked_.key_comp()(*v, std::prev(ranked_.end())->first)) {
    return;
  }
  // With a count of 2, smallest first, and 3 and 5 held, another 5 is turned away, while a 4 goes
  // in and the 5 drops out below.
  ranked_.emplace(*v, r);
  if (static_cast<int64_t>(ranked_.size()) > select_.count) ranked_.erase(std::prev(ranked_.end()));
}

// The container is kept in rank order, so the best row comes first.
std::vector<TableRow> Ranking::rows() const {
  std::vector<TableRow> out;
  for (const auto& [value, row] : ranked_) out.push_back(row);
  return out;
}

// The same ranking for a table already in memory; rows are offered in table order, which decides
// ties.
std::vector<TableRow> bestRows(const StudyTable& t, const OperationSelect& select) {
  Ranking ranking(t, select);
  for (const TableRow& r : t.rows) ranking.add(r);
  return ranking.rows();
}

// Picks the one design that leaves nothing unmet, if the table can tell: without an unmet_kWh
// column there is no answer. With neither a tank volume nor a shaved peak, by stays unset and
// effective() ranks by unmet_kWh; all rows that pass have 0 there, so the first case wins.
std::optional<OperationSelect> carryingSelect(const StudyTable& t) {
  if (!t.table.columnOf("unmet_kWh")) return std::nullopt;
  OperationSelect carries;
  carries.count = 1;
  carries.where.push_back("unmet_kWh == 0");
  if (t.table.columnOf("tank_volume")) {
    carries.by = "tank_volume";
    carries.ascending = true;
  } else if (t.table.columnOf("peak_shaved_kW")) {
    carries.by = "peak_shaved_kW";
  }
  return carries;
}

namespace {

std::string csvLine(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + csvField(fields[i]);
  return out + "\r\n";
}

// results.csv, a row at a time (in pieces of a megabyte), put in place whole.
class CsvRows : public RowSink {
 public:
  CsvRows(const std::string& path, const StudyTable& shape) : path_(path) {
    tssim::port::WriteResult failure;
    file_ = tssim::port::ReplacingFile::open(path, failure);
    // A file that cannot be opened throws here, before the store's rows are walked.
    if (!file_) throwIfFailed(failure, path);
    text_ = csvLine(shape.table.columns());
  }
  void add(const TableRow& row) override {
    text_ += csvLine(row.fields);
    // The size is tested after the line is added, so lines are not split between pieces and a
    // piece may run a little past 1048576 bytes.
    if (text_.size() >= (size_t{1} << 20)) {
      file_->append(text_);
      text_.clear();
    }
  }
  void finish(const Findings&) override {
    // What is left since the last piece; for a study without rows that is the header alone.
    file_->append(text_);
    throwIfFailed(file_->commit(), path_);
  }

 private:
  std::string path_, text_;
  std::unique_ptr<tssim::port::ReplacingFile> file_;
};

}  // namespace

std::string rowsCsv(const StudyTable& t, const std::vector<TableRow>& rows) {
  std::string out = csvLine(t.table.columns());
  for (const TableRow& r : rows) out += csvLine(r.fields);
  return out;
}

std::string resultsCsv(const StudyTable& t) { return rowsCsv(t, t.rows); }

std::string rowsText(const StudyTable& t, const std::vector<TableRow>& rows,
                     const OperationSelect& given) {
  // Filled in again as the ranking did it, so that the heading names the column and direction
  // really used.
  const OperationSelect select = effective(t, given);
  const std::string by = *select.by;
  std::string out = "best " + std::to_string(rows.size()) + " by " + by +
                    (select.ascending ? " (smallest first)" : " (largest first)");
  for (const std::string& w : select.where) out += ", where " + w;
  out += ":\n";
  // The column has to exist. The callers make sure of it by building a Ranking from the same
  // select first, which throws on an unknown name.
  const size_t byColumn = *t.table.columnOf(by);
  for (const TableRow& r : rows) {
    out += "  case " + r.fields[0] + ":";
    // Field 0 is the case number and the axes follow from field 1, which gives a line such as
    // "case 12: tank_volume 200; unmet_kWh 0".
    for (size_t i = 0; i < t.axisColumns.size(); ++i) out += " " + t.axisColumns[i] + " " + r.fields[1 + i];
    // An axis is already in the line: with 2 axes, columns 1 and 2 have been printed, so the
    // ranked value is added from column 3 on.
    if (byColumn > t.axisColumns.size()) out += "; " + by + " " + r.fields[byColumn];
    out += "\n";
  }
  if (rows.empty()) out += "  none: no clean row meets the conditions\n";
  return out;
}

bool writeOperationOutputs(const std::string& dir, OperationStore& store, const Outputs& outputs,
                           bool printBest, const Writers& writers) {
  const StudyTable t = readStudyShape(store);
  std::vector<std::unique_ptr<RowSink>> sinks;
  sinks.push_back(std::make_unique<CsvRows>((std::filesystem::path(dir) / "results.csv").string(), t));
  if (outputs.xlsx && writers.xlsx) {
    sinks.push_back(writers.xlsx((std::filesystem::path(dir) / "results.xlsx").string(), t));
  }
  if (outputs.report && writers.report) sinks.push_back(writers.report(dir, t));
  // What the rows show, gathered as they pass.
  Findings findings;
  std::optional<Ranking> best, carrying, least;
  // A select that cannot be ranked must not cost the user the result files: the reason is kept for
  // the writers and told at the end if nothing else is printed.
  try {
    best.emplace(t, t.select);
  } catch (const ConditionError& e) {
    findings.bestRefused = e.told();
  }
  if (const std::optional<OperationSelect> s = carryingSelect(t)) {
    carrying.emplace(t, *s);
    OperationSelect l;
    l.count = 1;
    l.by = "unmet_kWh";
    l.ascending = true;
    // Has no condition, so it still names the closest design when none brings unmet_kWh down to 0.
    least.emplace(t, l);
  }
  forEachRow(store, t, [&](const TableRow& r) {
    for (const auto& s : sinks) s->add(r);
    for (std::optional<Ranking>* k : {&best, &carrying, &least}) {
      if (*k) (*k)->add(r);
    }
  });
  if (best) findings.best = best->rows();
  if (carrying && !carrying->rows().empty()) findings.carrying = carrying->rows().front();
  if (least && !least->rows().empty()) findings.leastUnmet = least->rows().front();
  // Only now, since the writers are given the findings, which are complete once the last row has
  // passed.
  for (const auto& s : sinks) s->finish(findings);
  if (printBest && t.finished > 0) {
    if (best) {
      std::fputs(rowsText(t, findings.best, t.select).c_str(), stdout);
    } else {
      tell(findings.bestRefused);
    }
  }
  if (!t.missing.empty()) {
    std::string list;
    // At most 20 numbers are listed: 25 missing cases show the first 20 and then ", ...".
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
  // The columns of a come first, then those that b alone varies. This order fixes both the match
  // key and the leading columns of the output.
  for (const std::string& c : b.axisColumns) {
    if (std::find(keys.begin(), keys.end(), c) == keys.end()) keys.push_back(c);
  }
  // A value one study varies and the other holds fixed is matched at the
  // value the other holds it at (its base's, by path).
  const auto pathOf = [&](const std::string& column) {
    // A column name is turned into its path because fixed values are stored by path; the study
    // that varies the column knows it.
    for (const StudyTable* t : {&a, &b}) {
      for (size_t i = 0; i < t->axisColumns.size(); ++i) {
        if (t->axisColumns[i] == column) return t->axisPaths[i];
      }
    }
    return column;
  };
  const auto keyOf = [&](const StudyTable& t, const TableRow& r) {
    std::string k;
    for (const std::string& c : keys) {
      const std::optional<size_t> at = t.table.columnOf(c);
      std::string v = "\x1e";  // neither varied nor held: matches nothing of the other's
      // Places 1 up to the number of axes are varied columns. A column of that name further on is
      // a figure and must not serve as a key.
      if (at && *at <= t.axisColumns.size()) {
        v = r.fields[*at];
      } else {
        const std::string path = pathOf(c);
        for (const auto& [fixedPath, value] : t.fixed) {
          if (fixedPath == path) v = value;
        }
      }
      // The separator keeps neighbouring values apart: without it "1", "23" and "12", "3" would
      // make the same key. If a varies tank_volume at price 5 and b varies price at tank_volume
      // 200, a's row at 200 and b's row at 5 both give 200 and 5, and match.
      k += v + "\x1f";
    }
    return k;
  };
  std::vector<std::string> figures;
  for (size_t i = 0; i < a.table.figureCount(); ++i) {
    const std::string& f = a.table.columns()[a.table.firstFigure() + i];
    if (b.table.columnOf(f)) figures.push_back(f);
  }
  // Points into b's rows, which must stay in place until the table is written. Of two rows with
  // one key the later is kept.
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
      // A key column that a does not vary came from b's axes, so b is sure to have it and the
      // lookup there cannot come back empty.
      fields.push_back(at && *at <= a.axisColumns.size() ? r.fields[*at]
                                                         : it->second->fields[*bt]);
    }
    for (const std::string& f : figures) {
      const std::string& va = r.fields[*a.table.columnOf(f)];
      const std::string& vb = it->second->fields[*b.table.columnOf(f)];
      fields.push_back(va);
      fields.push_back(vb);
      const auto x = numberOf(va), y = numberOf(vb);
      // The change is b minus a: 12 in a and 9 in b give -3. It is left blank when either cell is
      // not a number.
      fields.push_back(x && y ? shortestOf(*y - *x) : "");
    }
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + csvField(fields[i]);
    out += "\r\n";
  }
  // The counts go to standard output, apart from the table, which is returned. With 10 rows in a,
  // 8 in b and 6 matched, 4 are only in a and 2 only in b.
  std::printf("%lld cases matched between %s and %s; %lld only in %s, %lld only in %s\n",
              static_cast<long long>(matched), nameA.c_str(), nameB.c_str(),
              static_cast<long long>(onlyA), nameA.c_str(),
              static_cast<long long>(static_cast<int64_t>(b.rows.size()) - matched), nameB.c_str());
  return out;
}

}  // namespace sweep::operations

// tssim-sweep size: for every combination of the study's other values, the
// smallest value of one (the tank's volume by default) whose run meets a
// goal, by bisection of the bracket to a tolerance. Each run is stored as a
// case is, by its identity, so a resumed or a grown sizing runs nothing
// twice. Bisection assumes the goal, once met, stays met as the value
// grows: that is checked on every run made for the combination (and the
// study's own cases there), and a row says where it fails.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "port/file.h"
#include "sweep/commands/study_lock.h"
#include "sweep/commands/tell.h"
#include "sweep/operations/operation_commands.h"
#include "sweep/operations/operation_outputs.h"
#include "study/operations/operation_run.h"
#include "study/study/conditions.h"
#include "tssim/operate.h"

namespace sweep::operations {
namespace {

std::string valueText(double v) {
  std::string s = shortestOf(v);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

struct SizingRow {
  std::vector<int> levels;  // of the other axes (the sized one's unused)
  std::optional<double> value, lower, upper;
  int runs = 0;
  bool monotone = true;
  std::string note;
};

}  // namespace

int sizeCommand(const SizeOptions& o, const std::atomic<bool>& stop) {
  try {
    const OperationStudy study = OperationStudy::load(o.study, o.maxCases);
    if (study.isTable()) {
      tell(o.study + ": a table of designs has no combinations of other values to size over: "
           "give the values to combine in [vary]");
      return 2;
    }
    const std::string path = study.pathOf(o.vary);
    // The aspect ratio sets the depth from the volume: one is not sized
    // where the study varies the other.
    for (const OperationAxis& a : study.axes()) {
      if ((a.path == kAspectRatio && path == kWaterDepthPath) ||
          (a.path == kWaterDepthPath && path == kAspectRatio)) {
        tell(
            "aspect_ratio sets each case's depth from its volume: size water_depth or "
            "aspect_ratio where the study does not vary the other");
        return 2;
      }
    }
    // The sized value's axis in the study, if it varies it.
    std::optional<size_t> axis;
    for (size_t i = 0; i < study.axes().size(); ++i) {
      if (study.axes()[i].path == path) axis = i;
    }
    double from = 0, to = 0;
    if (axis) {
      std::vector<double> values;
      for (const std::string& v : study.axes()[*axis].values) values.push_back(std::strtod(v.c_str(), nullptr));
      from = *std::min_element(values.begin(), values.end());
      to = *std::max_element(values.begin(), values.end());
    }
    if (o.from) from = *o.from;
    if (o.to) to = *o.to;
    if (!axis && (!o.from || !o.to)) {
      tell("the study does not vary " + o.vary + ": give the bracket with --from and --to");
      return 2;
    }
    if (!(from < to)) {
      tell("the bracket " + shortestOf(from) + " to " + shortestOf(to) +
           " is empty: --from below --to");
      return 2;
    }
    // The column the sized value is written under.
    const std::string key = path.substr(path.rfind('.') + 1);
    std::string column = axis ? study.axes()[*axis].column : key;
    if (!axis) {
      try {
        if (study.pathOf(key) != path) column = path;
      } catch (const StudyError&) {
        column = path;
      }
    }

    // The combinations of the other axes.
    std::vector<std::vector<int>> combinations(1, std::vector<int>(study.axes().size(), 0));
    for (size_t i = 0; i < study.axes().size(); ++i) {
      if (axis && i == *axis) continue;
      std::vector<std::vector<int>> next;
      for (const std::vector<int>& c : combinations) {
        for (size_t l = 0; l < study.axes()[i].values.size(); ++l) {
          std::vector<int> d = c;
          d[i] = static_cast<int>(l);
          next.push_back(std::move(d));
        }
      }
      combinations = std::move(next);
    }
    // The bracket's ends checked as a case is before it runs: a sizing
    // runs between them, so an end the model refuses is told first.
    {
      CaseReader check(study);
      for (const std::vector<int>& levels : combinations) {
        for (const double v : {from, to}) {
          const auto why = check.refusal(study.operationText(levels, {{path, valueText(v)}}));
          if (!why) continue;
          std::string others;
          for (size_t i = 0; i < study.axes().size(); ++i) {
            if (axis && i == *axis) continue;
            others += (others.empty() ? "" : ", ") + study.axes()[i].column + " = " +
                      study.axes()[i].values[static_cast<size_t>(levels[i])];
          }
          tell(std::string(v == from ? "the bracket's lower end, " : "the bracket's upper end, ") +
               column + " = " + valueText(v) + (others.empty() ? "" : " with " + others) +
               ", would be refused: " + withoutCasePlace(*why, study.operationPath()) + "; give " +
               (v == from ? "--from" : "--to") + " a value the operation takes");
          return 2;
        }
      }
    }
    // The goal read on the study's columns before the directory is touched:
    // a bad one is refused with nothing written.
    {
      std::vector<std::string> columns;
      std::vector<std::vector<std::string>> values;
      for (const OperationAxis& a : study.axes()) {
        columns.push_back(a.column);
        std::vector<std::string> cells;
        for (const std::string& v : a.values) cells.push_back(cellOf(v));
        values.push_back(std::move(cells));
      }
      const OperationTable table(columns, figureNames(study), values);
      try {
        (void)parseCondition(o.goal, table.conditionColumns());
      } catch (const ConditionError& e) {
        std::string told = e.told();
        if (told.rfind("--where", 0) == 0) told.replace(0, 7, "--goal");
        tellLines(told);
        return 2;
      }
    }
    if (toldUnmadeDirectory(o.dir)) return 1;
    const StudyLock lock = holdToWrite(o.dir);
    auto store = OperationStore::open(o.dir, true);
    const Meta old = store->meta();
    if (toldNotAnOperation(o.dir, old)) return 2;
    // The study is recorded (its cases not run) so that the directory's
    // outputs and `best` read it; the runs are kept by their identity.
    store->replaceStudy(operationMetaOf(study, o.study, Shard{}), [&](const auto& take) {
      forEachCaseGroup(study, Shard{}, o.jobs, {},
                       [&](std::vector<OperationCase>& cases) { take(cases); });
    });
    // The goal's condition on the study's table.
    const StudyTable shape = readStudyShape(*store);
    const Condition goal = parseCondition(o.goal, shape.table.conditionColumns());

    std::mutex storeMutex;
    store->beginSession();
    CaseReader reader(study);
    std::atomic<int64_t> ran{0};
    // The run of the value `v` at `levels`: found in the store, or run
    // and stored.
    const auto runAt = [&](const std::string& text, std::vector<int> caseLevels) -> TableRow {
      const std::string identity = study.identityOf(text);
      std::optional<OperationRow> row;
      {
        const std::lock_guard<std::mutex> guard(storeMutex);
        row = store->runOf(identity);
      }
      if (!row) {
        row = runOperationCase(text, reader, stop);
        ++ran;
        const std::lock_guard<std::mutex> guard(storeMutex);
        store->commit({{identity, text, *row}});
      }
      return shape.table.rowOf(OperationCase{0, identity, std::move(caseLevels), ""}, *row,
                               shape.axisValues);
    };
    const auto meets = [&](const TableRow& r) { return r.status == 0 && goal.holds(r.fields[goal.column]); };
    std::vector<SizingRow> rows(combinations.size());
    std::atomic<size_t> next{0};
    std::exception_ptr error;
    std::mutex errorMutex;
    const auto sizeOne = [&](size_t index) {
      SizingRow& out = rows[index];
      out.levels = combinations[index];
      std::vector<std::pair<double, bool>> seen;
      const auto at = [&](double v) {
        const std::string text = study.operationText(out.levels, {{path, valueText(v)}});
        const TableRow r = runAt(text, out.levels);
        ++out.runs;
        const bool ok = meets(r);
        seen.emplace_back(v, ok);
        return ok;
      };
      double lo = from, hi = to;
      const bool loMeets = at(lo);
      const bool hiMeets = at(hi);
      if (loMeets) {
        out.value = lo;
        out.upper = lo;
        out.note = hiMeets ? "both ends of the bracket meet the goal: the least may be below it"
                           : "the lower end meets the goal, the upper does not";
      } else if (!hiMeets) {
        out.note = "neither end of the bracket meets the goal";
      } else {
        while (hi - lo > o.tolerance * hi) {
          if (stop.load()) throw RunStopped{};
          const double mid = lo + (hi - lo) / 2;
          if (at(mid)) {
            hi = mid;
          } else {
            lo = mid;
          }
        }
        out.value = hi;
        out.lower = lo;
        out.upper = hi;
      }
      // The study's own cases at this combination check the order too.
      if (axis) {
        for (size_t l = 0; l < study.axes()[*axis].values.size(); ++l) {
          std::vector<int> levels = out.levels;
          levels[*axis] = static_cast<int>(l);
          const std::string text = study.operationText(levels, {});
          std::optional<OperationRow> row;
          {
            const std::lock_guard<std::mutex> guard(storeMutex);
            row = store->runOf(study.identityOf(text));
          }
          if (!row) continue;
          const TableRow r = shape.table.rowOf(OperationCase{0, "", levels, ""}, *row, shape.axisValues);
          seen.emplace_back(std::strtod(study.axes()[*axis].values[l].c_str(), nullptr), meets(r));
        }
      }
      std::sort(seen.begin(), seen.end());
      bool met = false;
      for (const auto& [v, ok] : seen) {
        if (met && !ok) out.monotone = false;
        met = met || ok;
      }
      if (!out.monotone) {
        out.note += std::string(out.note.empty() ? "" : "; ") +
                    "the goal is met below a value that fails it: bisection may have missed the least";
      }
    };
    std::vector<std::thread> pool;
    const int threads = std::max(1, std::min<int>(o.jobs, static_cast<int>(combinations.size())));
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (size_t i; (i = next.fetch_add(1)) < combinations.size();) {
          try {
            sizeOne(i);
          } catch (const RunStopped&) {
            return;
          } catch (...) {
            const std::lock_guard<std::mutex> guard(errorMutex);
            if (!error) error = std::current_exception();
            return;
          }
        }
      });
    }
    for (std::thread& t : pool) t.join();
    if (error) std::rethrow_exception(error);
    if (stop.load()) {
      tell("stopped: the runs made are kept; run the same command again to resume");
      return 130;
    }
    // sizing.csv: the other axes' values, the value found, its bracket.
    std::string csv;
    std::vector<std::string> header;
    for (size_t i = 0; i < study.axes().size(); ++i) {
      if (!axis || i != *axis) header.push_back(study.axes()[i].column);
    }
    for (const char* c : {"lower", "upper", "runs", "monotone", "note"}) header.emplace_back(c);
    header.insert(header.end() - 5, column);
    for (size_t i = 0; i < header.size(); ++i) csv += (i ? "," : "") + csvField(header[i]);
    csv += "\r\n";
    for (const SizingRow& r : rows) {
      std::vector<std::string> f;
      for (size_t i = 0; i < study.axes().size(); ++i) {
        if (!axis || i != *axis) f.push_back(cellOf(study.axes()[i].values[static_cast<size_t>(r.levels[i])]));
      }
      f.push_back(r.value ? shortestOf(*r.value) : "");
      f.push_back(r.lower ? shortestOf(*r.lower) : "");
      f.push_back(r.upper ? shortestOf(*r.upper) : "");
      f.push_back(std::to_string(r.runs));
      f.emplace_back(r.monotone ? "1" : "0");
      f.push_back(r.note);
      for (size_t i = 0; i < f.size(); ++i) csv += (i ? "," : "") + csvField(f[i]);
      csv += "\r\n";
      std::string what;
      for (size_t i = 0; i + 6 < header.size(); ++i) what += header[i] + " " + f[i] + ", ";
      std::printf("%s%s %s (%d runs)%s%s\n", what.c_str(), column.c_str(),
                  r.value ? shortestOf(*r.value).c_str() : "not found", r.runs,
                  r.note.empty() ? "" : ": ", r.note.c_str());
    }
    const std::string csvPath = (std::filesystem::path(o.dir) / "sizing.csv").string();
    throwIfFailed(tssim::port::replaceFile(csvPath, csv), csvPath);
    std::fprintf(stderr, "tssim-sweep: %zu sizings, %lld runs made now\n", rows.size(),
                 static_cast<long long>(ran.load()));
    writeOperationOutputs(o.dir, *store, o.outputs, false, o.writers);
    return 0;
  } catch (const RunStopped&) {
    tell("stopped: the runs made are kept; run the same command again to resume");
    return 130;
  } catch (...) {
    return toldCurrentException();
  }
}

}  // namespace sweep::operations

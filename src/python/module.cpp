// tssim._core: the library as Python sees it. Each function takes texts and
// numbers and gives back plain Python values and numpy arrays; the package
// (python/tssim) makes cases, results and DataFrames of them. The rows and
// reports are the study library's and tssim-check's own, reached through
// the public headers alone (tssim/study.h, tssim/check.h,
// tssim/operation_file.h), so every figure has the digits the programs print.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tssim/check.h"
#include "tssim/operation_file.h"
#include "tssim/operation_study.h"
#include "tssim/study.h"
#include "tssim/tssim.h"

namespace py = pybind11;

namespace {

// The most outlet points a run keeps for Python: every step up to this.
constexpr int64_t kMostCurvePoints = 2'000'000;

// Turns the model's key as Python gives it into the library's value. An unknown key becomes a
// ValueError that names it, so callers below can use the result unchecked.
tssim::Model modelOf(const std::string& key) {
  const std::optional<tssim::Model> m = tssim::modelFromKey(key);
  if (!m) throw py::value_error("model is 'seed' or 'conserving', not '" + key + "'");
  return *m;
}

// A refusal travels to Python as a tuple of key, message and exit status, in that order, and as
// None where nothing was refused. The strings are copied, so the tuple does not depend on the
// refusal's lifetime.
py::object refusalOf(const std::optional<tssim::Refusal>& r) {
  if (!r) return py::none();
  return py::make_tuple(std::string(r->key()), std::string(r->message()), r->exitStatus());
}

// A read-only numpy array over the values at `data` (of `shape`, and
// `strides` in bytes where they are not the packed ones), kept alive by
// `owner`.
template <class T, class Owner>
py::array_t<T> viewOf(const T* data, std::vector<py::ssize_t> shape,
                      const std::shared_ptr<Owner>& owner, std::vector<py::ssize_t> strides = {}) {
  // The capsule owns a heap copy of the shared pointer, and the array holds the capsule as its
  // base. When the last array or slice over this memory goes, the capsule's destructor deletes
  // that copy and so drops its share in the owner. Without a base pybind11 would copy the values
  // instead of viewing them.
  auto* keep = new std::shared_ptr<Owner>(owner);
  py::capsule base(keep, [](void* p) { delete static_cast<std::shared_ptr<Owner>*>(p); });
  py::array_t<T> out = strides.empty() ? py::array_t<T>(shape, data, base)
                                       : py::array_t<T>(shape, strides, data, base);
  // A view of the run's own memory: reading it is all Python may do.
  py::detail::array_proxy(out.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return out;
}

// A vector handed to numpy without a copy.
template <class T>
py::array_t<T> arrayOf(std::vector<T> values) {
  // The vector is moved to its final place first and its data pointer taken after, so the pointer
  // is that of the storage the array keeps alive. The array comes out one-dimensional and, as each
  // view made here, read-only.
  auto owner = std::make_shared<std::vector<T>>(std::move(values));
  return viewOf<T>(owner->data(), {static_cast<py::ssize_t>(owner->size())}, owner);
}

// Runs `work` on a thread of its own while this one, holding the GIL only
// to look, hears Ctrl-C every 20 ms: `stop` is then set, the work ends
// within a few steps, and KeyboardInterrupt is raised.
template <class Work>
auto withoutGil(std::atomic<bool>& stop, Work work) {
  // Declared outside the block below so that it outlives the release of the GIL there. Its type
  // follows what the work returns, which must be plain C++ values: the work runs without the GIL
  // and may not touch Python objects.
  std::future<decltype(work())> done;
  {
    py::gil_scoped_release release;
    // The async policy is needed: under the default one the library may defer the work, and
    // wait_for would then answer "deferred" each time, never "ready", so the loop below would not
    // end.
    done = std::async(std::launch::async, work);
  }
  while (true) {
    {
      // The GIL is given up for the wait, so other Python threads run meanwhile, and is taken back
      // at the end of this block because the signal check needs it. Work that ends early wakes the
      // wait at once; 20 ms is only the longest pause between two checks.
      py::gil_scoped_release release;
      if (done.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) break;
    }
    // Python runs its signal handlers on the main thread alone, so a call made from another Python
    // thread finds nothing here and simply waits for its work. A nonzero answer means a handler
    // raised, and that exception is already set.
    if (PyErr_CheckSignals() != 0) {
      stop = true;
      {
        py::gil_scoped_release release;
        // The work usually holds references to the caller's locals, `stop` among them, so it must
        // have ended before the exception unwinds them. Whatever it returned or threw is dropped
        // in favour of the Python exception.
        done.wait();
      }
      throw py::error_already_set();
    }
  }
  py::gil_scoped_release release;
  // An exception thrown by the work on its thread is thrown again here, which lets callers catch
  // the library's own exceptions around withoutGil. The GIL is back once `release` is destroyed,
  // on the throwing path too.
  return done.get();
}

// Reads a case and reports on it without running it. A refused reading raises nothing: the dict
// still has its values, text and notes, with the reason under "refusal".
py::dict readCaseBytes(const std::string& bytes) {
  const tssim::CaseReading reading = tssim::readCase(bytes);
  py::dict values;
  for (int i = 0; i < tssim::kCaseFieldCount; ++i) {
    const tssim::CaseField& f = tssim::caseFields()[static_cast<size_t>(i)];
    // The value of either kind of field arrives as a double; the field's `integer` mark decides
    // whether Python sees an int or a float.
    const double v = tssim::caseFieldValue(reading.values, i);
    if (f.integer) {
      values[py::str(std::string(f.name))] = static_cast<int64_t>(v);
    } else {
      // The shortest text of the float: 0.2, not 0.20000000298023224.
      values[py::str(std::string(f.name))] = std::stod(tssim::shortestText(static_cast<float>(v)));
    }
  }
  std::vector<std::string> notes;
  for (const tssim::ReadingNote& n : reading.notes) notes.push_back(n.message());
  py::dict out;
  out["values"] = values;
  out["text"] = tssim::caseFileText(reading.values);
  out["notes"] = notes;
  out["refusal"] = refusalOf(reading.refusal);
  // What a run of these values would refuse before its first step whichever
  // model it runs (the derivation's refusals and the limits both models
  // share; a zone under two cells only the seed's model refuses, at run).
  std::optional<tssim::Refusal> before;
  // Asked only of a reading that was not itself refused; otherwise "run_refusal" stays None and
  // "refusal" alone tells the reason.
  if (!reading.refusal) {
    before = tssim::refusalBeforeFirstStep(reading.values, tssim::Model::kConserving);
  }
  out["run_refusal"] = refusalOf(before);
  return out;
}

// `notes`: the case came from a file that said something else than what
// was read (its row carries the `reading` flag).
py::dict runCaseText(const std::string& text, const std::string& modelKey, int32_t turnovers,
                     bool notes) {
  if (turnovers < 1) throw py::value_error("turnovers is 1 or more");
  const tssim::CaseReading reading = tssim::readCase(text);
  const tssim::Model model = modelOf(modelKey);
  // At least one step is counted, so the number of curve points below stays positive even when the
  // case gives a step count of zero or less.
  const int64_t steps = std::max<int64_t>(1, reading.values.stepCount);
  // One point for each step of every turnover, and one for the start: 5,000 steps over 3 turnovers
  // ask for 15,001 points. With 1,000,000 steps the product is 3,000,001 and the cap gives
  // 2,000,000. The product is taken in 64 bits and narrowed to int only after the cap.
  const int curvePoints =
      static_cast<int>(std::min<int64_t>(kMostCurvePoints, steps * turnovers + 1));
  std::atomic<bool> stop{false};
  // The work captures this function's locals by reference, which holds because withoutGil does not
  // come back, by return or by exception, before the work has ended.
  std::optional<tssim::study::CaseRun> run = withoutGil(stop, [&] {
    return tssim::study::runCase(text, model, turnovers, curvePoints, notes, stop);
  });
  if (!run) throw py::error_already_set();
  // Shared ownership, because the "profiles" array below is a view into this result and may live
  // on in Python long after this call has returned.
  auto result = std::shared_ptr<tssim::RunResult>(std::move(run->result));
  std::vector<std::string> columns;
  for (const tssim::study::Column& c : tssim::study::resultsColumns()) {
    columns.emplace_back(c.name);
  }
  py::dict out;
  out["columns"] = columns;
  out["fields"] = run->fields;
  // A refused run is handed back as a dict like any other, its reason under this key, rather than
  // raised as an exception.
  out["refusal"] = refusalOf(result->refusal);
  out["steps_run"] = result->stepsRun;
  out["limit_step"] = result->limitStep;
  out["outflow_sum"] = result->outflowSum;
  if (result->turnover.reached) {
    out["turnover"] = py::dict(py::arg("held") = result->turnover.held,
                               py::arg("outlet") = result->turnover.outlet,
                               py::arg("outflow") = result->turnover.outflow);
  } else {
    out["turnover"] = py::none();
  }
  // The curve's points hold time and theta side by side, while numpy is given one array of each.
  // They stay single-precision floats, so Python sees the values as the run stored them.
  std::vector<float> time, theta;
  for (const tssim::RunWatch::CurvePoint& p : run->curve) {
    time.push_back(p.time);
    theta.push_back(p.theta);
  }
  out["curve_time"] = arrayOf(std::move(time));
  out["curve_theta"] = arrayOf(std::move(theta));
  // A case of N nodes has N + 1 positions in a profile, both ends counted.
  const auto positions = static_cast<py::ssize_t>(reading.values.nodeCount + 1);
  if (result->completed()) {
    // The five snapshots and the limit profile lie in the result one after
    // another, kProfileCapacity floats apart: one strided view of them.
    static_assert(sizeof(tssim::Profiles) == sizeof(tssim::Profile) * (tssim::kSnapshotCount + 1));
    // One row for each snapshot and a last one for the limit profile. The row stride is a whole
    // Profile while only the first `positions` floats are shown, so unused capacity stays out of
    // sight: 100 nodes give a shape of 6 by 101. Holding `result` keeps the memory for as long as
    // the array lives.
    out["profiles"] = viewOf<float>(result->profiles.snapshots[0].data(),
                                    {py::ssize_t{tssim::kSnapshotCount + 1}, positions}, result,
                                    {static_cast<py::ssize_t>(sizeof(tssim::Profile)),
                                     static_cast<py::ssize_t>(sizeof(float))});
    // The heights are not taken from the result, so the grid is derived again from the same
    // values. They are copied, since the derivation is a local that ends with this block, and cut
    // to the length of a profile row.
    const tssim::Derivation d = tssim::derive(reading.values);
    out["heights"] = arrayOf(
        std::vector<float>(d.grid.nodeHeights.begin(), d.grid.nodeHeights.begin() + positions));
  } else {
    // Without a completed run the keys are still there, with None, so the package can look them up
    // without testing for them first.
    out["profiles"] = py::none();
    out["heights"] = py::none();
  }
  return out;
}

// Gives the seed model's heat ledger as a dict, or None where the library has none for the case.
// The work runs on the calling thread and not through withoutGil, so Ctrl-C is acted on only after
// it has returned.
py::object seedLedgerOf(const std::string& text) {
  const tssim::Case c = tssim::readCase(text).values;
  std::optional<tssim::HeatLedger> ledger;
  {
    // The release ends with this block, before the dict is made: creating Python objects needs the
    // GIL.
    py::gil_scoped_release release;
    ledger = tssim::seedHeatLedger(c, tssim::derive(c));
  }
  if (!ledger) return py::none();
  py::dict out;
  out["top_diffusion"] = ledger->topDiffusion;
  out["top_advection"] = ledger->topAdvection;
  out["bottom_diffusion"] = ledger->bottomDiffusion;
  out["outflow"] = ledger->outflow;
  out["zone_mean"] = ledger->zoneMean;
  out["adams_bashforth"] = ledger->adamsBashforth;
  out["float_terms"] = ledger->floatTerms;
  out["step_count"] = ledger->stepCount;
  out["single_precision"] = ledger->singlePrecision;
  out["sum"] = ledger->sum();
  return out;
}

std::string checkCaseText(const std::string& text, double tolerance, int jobs,
                          const std::string& model) {
  // Put as a negated "inside the range" so that NaN, for which both comparisons are false, is
  // refused along with 0, 1 and everything beyond them.
  if (!(tolerance > 0 && tolerance < 1)) throw py::value_error("tolerance is above 0 and below 1");
  // Left empty for "both"; any other word must be a model's key, or modelOf raises.
  std::optional<tssim::Model> leading;
  if (model != "both") leading = modelOf(model);
  const tssim::CaseReading reading = tssim::readCase(text);
  // Held to the end of the function. The returned text is a plain C++ string, which pybind11 turns
  // into a Python one only after the GIL is back.
  py::gil_scoped_release release;
  return tssim::checkCaseJson(reading, tolerance, jobs, leading);
}

std::string runStudyTable(const std::string& name, const std::string& csv,
                          const std::optional<std::string>& model, int jobs, int32_t turnovers,
                          bool allowUnstable) {
  tssim::study::TableRun run;
  // Where Python gave None, the run keeps the model a TableRun starts with.
  if (model) run.model = modelOf(*model);
  run.jobs = jobs;
  run.turnovers = turnovers;
  run.allowUnstable = allowUnstable;
  std::atomic<bool> stop{false};
  try {
    return withoutGil(stop, [&] { return tssim::study::runTable(name, csv, run, stop); });
  } catch (const tssim::study::StudyRefused& e) {
    // The refusal is thrown on the work's thread and reaches this handler through the future.
    // Where it concerns an unstable case, the message also names the Python argument that lets
    // such a case run.
    throw py::value_error(std::string(e.what()) +
                          (e.unstable() ? "\n(or give allow_unstable=True)" : ""));
  }
}

py::tuple openStudyDir(const std::string& dir) {
  try {
    // Both kinds of study directory give the same tuple of CSV text, case count and title, so the
    // caller need not know which it opened.
    if (tssim::study::isOperationStudyDir(dir)) {
      const tssim::study::StudyResults s = tssim::study::openOperationStudy(dir);
      return py::make_tuple(s.resultsCsv, s.caseCount, s.title);
    }
    // A writer first ends.
    const tssim::study::StudyResults s = tssim::study::openStudy(dir, [&] {
      // The notice goes through Python's own sys.stderr, so a redirected stream receives it too.
      // This is Python work, which is why the GIL is not released around openStudy.
      py::module_::import("sys").attr("stderr").attr("write")(
          dir + " is in use by a tssim-sweep: waiting for it (Ctrl-C to stop)\n");
    });
    return py::make_tuple(s.resultsCsv, s.caseCount, s.title);
  } catch (const tssim::study::StudyRefused& e) {
    throw py::value_error(e.what());
  }
}

// An operation study run into `dir` as tssim-sweep runs it; its exit
// status (what went wrong told on standard error).
// The exit status and what the run told (its reasons, for the exception).
py::tuple runOperationStudyDir(const std::string& study, const std::string& dir, int jobs) {
  std::atomic<bool> stop{false};
  std::string told;
  // `told` is filled on the work's thread and read only after withoutGil has returned, so it needs
  // no lock. A failed run comes back as its status and text for the package to raise from, while
  // Ctrl-C raises KeyboardInterrupt and gives no tuple.
  const int status = withoutGil(
      stop, [&] { return tssim::study::runOperationStudy(study, dir, jobs, stop, &told); });
  return py::make_tuple(status, told);
}

py::tuple sizeStudy(const std::string& study, const std::string& dir, const std::string& vary,
                    const std::string& goal, std::optional<double> from,
                    std::optional<double> to, double tolerance, int jobs) {
  std::atomic<bool> stop{false};
  // The limits are passed on as they came: a None from Python stays an empty optional, for the
  // library to settle.
  tssim::study::SizingRun sizing;
  sizing.vary = vary;
  sizing.goal = goal;
  sizing.from = from;
  sizing.to = to;
  sizing.tolerance = tolerance;
  sizing.jobs = jobs;
  std::string told;
  const int status = withoutGil(
      stop, [&] { return tssim::study::sizeOperationStudy(study, dir, sizing, stop, &told); });
  return py::make_tuple(status, told);
}

// A figure that may be missing: None where it is.
py::object optionalFloat(const std::optional<double>& v) {
  // Both branches are wrapped as py::object because the conditional operator needs one common
  // type.
  return v ? py::object(py::float_(*v)) : py::object(py::none());
}

// What every operation period says, as a dict its run adds to.
py::dict periodOf(const tssim::OperationPeriod& p) {
  py::dict d;
  d["start_h"] = p.startH;
  d["end_h"] = p.endH;
  // Only the sign of the direction counts: above zero is down, below zero up, and zero a tank
  // standing still.
  d["direction"] = p.direction > 0 ? "down" : p.direction < 0 ? "up" : "standing";
  d["energy_in_kWh"] = p.energyInKWh;
  d["energy_out_kWh"] = p.energyOutKWh;
  d["loss_kWh"] = p.lossKWh;
  return d;
}

// An operation run's energy ledger, as a dict.
py::dict ledgerOf(const tssim::OperationLedger& l) {
  py::dict ledger;
  ledger["energy_in_kWh"] = l.energyInKWh;
  ledger["energy_out_kWh"] = l.energyOutKWh;
  ledger["loss_kWh"] = l.lossKWh;
  ledger["content_change_kWh"] = l.contentChangeKWh;
  // Computed by the ledger on request, unlike the stored figures around it.
  ledger["residual_kWh"] = l.residualKWh();
  ledger["steps"] = l.steps;
  ledger["shortened_steps"] = l.shortenedSteps;
  return ledger;
}

// The height of each node's centre above the floor, top node first.
py::array_t<double> heightsOf(const tssim::OperationTank& tank) {
  std::vector<double> heights(static_cast<size_t>(tank.nodes));
  // Node j's centre lies half a cell below its upper face, hence the 0.5. For a depth of 10 and 4
  // nodes, node 0 is at 10 * 3.5 / 4 = 8.75 and node 3 at 10 * 0.5 / 4 = 1.25. The factor order
  // keeps the arithmetic in doubles, so no integer division cuts the result.
  for (int j = 0; j < tank.nodes; ++j)
    heights[static_cast<size_t>(j)] = tank.depth * (tank.nodes - j - 0.5) / tank.nodes;
  return arrayOf(std::move(heights));
}

py::dict operateFile(const std::string& path, const std::optional<std::string>& scheduleCsv) {
  tssim::OperationReading file;
  try {
    file = tssim::readOperation(path, scheduleCsv);
  } catch (const tssim::OperationFileError& e) {
    throw py::value_error(e.what());
  }
  std::atomic<bool> stop{false};
  // The samples gather in a C++ vector inside the work and become arrays only afterwards, because
  // the callback runs on the work's thread, without the GIL.
  tssim::OperationRun run = withoutGil(stop, [&] {
    tssim::OperationRun out;
    out.result = tssim::operate(
        file.operation, *file.schedule,
        [&](const tssim::OperationSample& s) { out.samples.push_back(s); }, stop);
    return out;
  });
  // A refusal or a failure raises, and the samples gathered up to then are dropped.
  if (run.result.refusal) throw py::value_error(path + ": " + *run.result.refusal);
  // A state that left its span: a fault of the values, not figures to hand over.
  if (run.result.failure) throw py::value_error(path + ": " + *run.result.failure);
  const size_t n = run.samples.size();
  // The first sample sets the row length for the whole profile table, so each sample must have as
  // many cells. A run without samples gives 0 by 0, not a read of a missing first one.
  const size_t cells = n == 0 ? 0 : run.samples.front().profile.size();
  // Builds one array from one figure of every sample; `member` is the small function that picks
  // the figure.
  const auto column = [&](auto member) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = member(run.samples[i]);
    return arrayOf(std::move(v));
  };
  py::dict series;
  using S = tssim::OperationSample;
  series["time_h"] = column([](const S& s) { return s.timeH; });
  series["flow_rate_m3h"] = column([](const S& s) { return s.flowRate; });
  series["inlet_temp_C"] = column([](const S& s) { return s.inletTemp; });
  series["outlet_temp_C"] = column([](const S& s) { return s.outletTemp; });
  series["top_temp_C"] = column([](const S& s) { return s.topTemp; });
  series["bottom_temp_C"] = column([](const S& s) { return s.bottomTemp; });
  series["mean_temp_C"] = column([](const S& s) { return s.meanTemp; });
  series["energy_kWh"] = column([](const S& s) { return s.energyKWh; });
  series["loss_kW"] = column([](const S& s) { return s.lossKW; });
  // A missing number becomes NaN here, not None, so the column stays an array of doubles. The
  // periods below are dicts and can hold None.
  series["mix_number"] = column([](const S& s) { return s.mix.value_or(std::nan("")); });
  series["thermocline_m"] = column([](const S& s) { return s.thermoclineM; });
  series["exergy_kWh"] = column([](const S& s) { return s.exergyKWh; });
  // The profiles are laid end to end, so sample i starts at i * cells: 3 samples of 4 cells make
  // 12 values, and the view below shows them as 3 rows of 4.
  std::vector<double> profiles;
  profiles.reserve(n * cells);
  for (const S& s : run.samples)
    profiles.insert(profiles.end(), s.profile.begin(), s.profile.end());
  auto owner = std::make_shared<std::vector<double>>(std::move(profiles));
  py::list periods;
  for (const tssim::OperationPeriod& p : run.result.periods) {
    py::dict d = periodOf(p);
    d["figure_of_merit"] = optionalFloat(p.figureOfMerit);
    d["limit_h"] = optionalFloat(p.limitH);
    d["Qs"] = optionalFloat(p.qs);
    d["Etas"] = optionalFloat(p.etas);
    d["cycle_figure_of_merit"] = optionalFloat(p.cycleFigureOfMerit);
    d["delivered_before_limit_kWh"] = optionalFloat(p.deliveredBeforeLimitKWh);
    d["inlet_froude"] = optionalFloat(p.froude);
    d["inlet_reynolds"] = optionalFloat(p.reynolds);
    periods.append(d);
  }
  py::dict out;
  out["title"] = file.title;
  out["series"] = series;
  out["profiles"] = viewOf<double>(
      owner->data(), {static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(cells)}, owner);
  out["heights"] = heightsOf(file.operation.tank);
  out["periods"] = periods;
  out["ledger"] = ledgerOf(run.result.ledger);
  return out;
}

// A plant's run (its operation file's text, named `name`; its load's CSV
// text, or the file the text names): the same figures tssim-operate writes.
py::dict operatePlant(const std::string& name, const std::string& text,
                      const std::optional<std::string>& loadCsv) {
  tssim::PlantReading file;
  try {
    file = tssim::readPlant(name, text, loadCsv);
  } catch (const tssim::OperationFileError& e) {
    throw py::value_error(e.what());
  }
  const tssim::Plant& plant = file.plant;
  std::atomic<bool> stop{false};
  tssim::PlantRun run = withoutGil(stop, [&] { return tssim::runPlant(plant); });
  if (run.result.operation.failure) {
    throw py::value_error(name + ": " + *run.result.operation.failure);
  }
  if (run.result.operation.refusal) {
    throw py::value_error(name + ": " + *run.result.operation.refusal);
  }
  const size_t n = run.samples.size();
  const size_t cells = n == 0 ? 0 : run.samples.front().tank.profile.size();
  using P = tssim::PlantSample;
  const auto column = [&](auto member) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = member(run.samples[i]);
    return arrayOf(std::move(v));
  };
  // A kW of the interval ending at the row: none ends at the first.
  const auto interval = [&](auto member) {
    // The first row is NaN rather than zero, so it cannot be taken for an interval without power.
    // Three samples give NaN followed by the figures of the two intervals between them.
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = i == 0 ? std::nan("") : member(run.samples[i]);
    return arrayOf(std::move(v));
  };
  const std::string source = tssim::plantSourceWord(plant);
  py::dict series;
  series["time_h"] = column([](const P& s) { return s.tank.timeH; });
  series["flow_rate_m3h"] = column([](const P& s) { return s.tank.flowRate; });
  series["inlet_temp_C"] = column([](const P& s) { return s.tank.inletTemp; });
  series["outlet_temp_C"] = column([](const P& s) { return s.tank.outletTemp; });
  series["top_temp_C"] = column([](const P& s) { return s.tank.topTemp; });
  series["bottom_temp_C"] = column([](const P& s) { return s.tank.bottomTemp; });
  series["mean_temp_C"] = column([](const P& s) { return s.tank.meanTemp; });
  series["energy_kWh"] = column([](const P& s) { return s.tank.energyKWh; });
  series["loss_kW"] = column([](const P& s) { return s.tank.lossKW; });
  series["mix_number"] = column([](const P& s) { return s.tank.mix.value_or(std::nan("")); });
  series["thermocline_m"] = column([](const P& s) { return s.tank.thermoclineM; });
  series["exergy_kWh"] = column([](const P& s) { return s.tank.exergyKWh; });
  series["load_kW"] = interval([](const P& s) { return s.loadKW; });
  series["tank_kW"] = interval([](const P& s) { return s.tankKW; });
  // The column's name depends on the plant: the word for its source followed by "_kW". Code that
  // reads the series has to build the name in the same way.
  series[py::str(source + "_kW")] = interval([](const P& s) { return s.sourceKW; });
  series["unmet_kW"] = interval([](const P& s) { return s.unmetKW; });
  series["surplus_kW"] = interval([](const P& s) { return s.surplusKW; });
  series["stored_kWh"] = column([](const P& s) { return s.storedKWh; });
  series["state_of_charge"] = column([](const P& s) { return s.stateOfCharge; });
  py::list times;
  // The clock's time as text, next to the hours of "time_h"; being strings, they stay a plain
  // list.
  for (const P& s : run.samples) times.append(tssim::clockText(s.clockH));
  series["time"] = times;
  std::vector<double> profiles;
  profiles.reserve(n * cells);
  for (const P& s : run.samples) {
    profiles.insert(profiles.end(), s.tank.profile.begin(), s.tank.profile.end());
  }
  auto owner = std::make_shared<std::vector<double>>(std::move(profiles));
  // Turns rows into columns, a dict from each name to its list of values. With no rows each name
  // still gets an empty list, so the table keeps its headings.
  const auto rollups = [&](const std::vector<tssim::PlantRollup>& rows, bool days) {
    py::dict table;
    const std::vector<std::string> names = tssim::plantRollupNames(plant, days);
    std::vector<py::list> columns(names.size());
    for (const tssim::PlantRollup& r : rows) {
      // Names and fields are matched by position alone, so both must be asked for with the same
      // `days` and come in the same order, with no more fields than names.
      const auto fields = tssim::plantRollupFields(plant, r, days);
      for (size_t k = 0; k < fields.size(); ++k) {
        if (const double* v = std::get_if<double>(&fields[k])) {
          columns[k].append(*v);
        } else if (const std::string* t = std::get_if<std::string>(&fields[k])) {
          columns[k].append(*t);
        } else {
          // A field holding neither a number nor a text is a blank in the table.
          columns[k].append(py::none());
        }
      }
    }
    for (size_t k = 0; k < names.size(); ++k) table[py::str(names[k])] = columns[k];
    return table;
  };
  py::list summary;
  // A list of pairs keeps the figures in the order the summary gives them.
  for (const auto& [key, value] : run.result.summary.figures()) {
    summary.append(py::make_tuple(key, value));
  }
  py::list periods;
  for (const tssim::OperationPeriod& p : run.result.operation.periods) {
    py::dict d = periodOf(p);
    // As the plant's periods.csv: the heat a chilled store gained, positive.
    if (!run.result.summary.hot) d["loss_kWh"] = -p.lossKWh;
    d["limit_h"] = optionalFloat(p.limitH);
    periods.append(d);
  }
  py::dict out;
  out["title"] = file.title;
  out["store"] = run.result.summary.hot ? "hot" : "chilled";
  out["series"] = series;
  out["profiles"] = viewOf<double>(
      owner->data(), {static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(cells)}, owner);
  out["heights"] = heightsOf(plant.operation.tank);
  out["days"] = rollups(run.result.days, true);
  out["months"] = rollups(run.result.months, false);
  out["summary"] = summary;
  out["periods"] = periods;
  // The ledger keeps the library's sign for the loss even for a chilled store, whose periods above
  // have theirs turned.
  out["ledger"] = ledgerOf(run.result.operation.ledger);
  return out;
}

}  // namespace

// The names given with py::arg are the keywords Python callers may use, so renaming one breaks
// them. Arguments that are std::optional in C++ take None through pybind11/stl.h.
PYBIND11_MODULE(_core, m) {
  m.doc() = "tssim's library: the functions the tssim package is made of.";
  m.attr("version") = TSSIM_VERSION;
  m.def("case_fields", [] {
    py::list out;
    for (const tssim::CaseField& f : tssim::caseFields()) {
      out.append(py::make_tuple(std::string(f.name), std::string(f.unit), std::string(f.meaning),
                                f.integer));
    }
    return out;
  });
  m.def("results_columns", [] {
    py::list out;
    for (const tssim::study::Column& c : tssim::study::resultsColumns()) {
      out.append(py::make_tuple(std::string(c.name), std::string(c.unit),
                                std::string(tssim::study::columnTypeKey(c.type)),
                                std::string(c.meaning)));
    }
    return out;
  });
  m.def("flag_meanings", [] {
    py::dict out;
    for (const tssim::FlagMeaning& f : tssim::rowFlagMeanings()) {
      out[py::str(std::string(f.key))] = std::string(f.meaning);
    }
    return out;
  });
  // An unknown key gives None here and raises nothing, unlike an unknown model key.
  m.def("refusal_meaning", [](const std::string& key) -> py::object {
    const std::optional<tssim::Refusal> r = tssim::refusalFromKey(key);
    return r ? py::object(py::str(std::string(r->meaning()))) : py::object(py::none());
  });
  // Takes bytes, not str, so the file's content arrives undecoded and the library's reader sees
  // exactly what was on disk.
  m.def("read_case_bytes", [](const py::bytes& b) { return readCaseBytes(std::string(b)); });
  m.def("run_case", &runCaseText, py::arg("text"), py::arg("model"), py::arg("turnovers"),
        py::arg("notes"));
  m.def("seed_ledger", &seedLedgerOf);
  m.def("check_case", &checkCaseText, py::arg("text"), py::arg("tolerance"), py::arg("jobs"),
        py::arg("model"));
  m.def("run_study", &runStudyTable, py::arg("name"), py::arg("csv"), py::arg("model"),
        py::arg("jobs"), py::arg("turnovers"), py::arg("allow_unstable"));
  m.def("open_study", &openStudyDir);
  m.def("run_operation_study", &runOperationStudyDir, py::arg("study"), py::arg("dir"),
        py::arg("jobs"));
  // "from_" carries an underscore because `from` is a reserved word in Python and could not be
  // written as a keyword argument.
  m.def("size_study", &sizeStudy, py::arg("study"), py::arg("dir"), py::arg("vary"),
        py::arg("goal"), py::arg("from_"), py::arg("to"), py::arg("tolerance"), py::arg("jobs"));
  m.def("operate", &operateFile, py::arg("path"), py::arg("schedule"));
  m.def("operate_plant", &operatePlant, py::arg("name"), py::arg("text"), py::arg("load"));
  m.def("hardware_threads", &tssim::study::hardwareThreads);
}

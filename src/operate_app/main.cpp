// tssim-operate OPERATION.toml -o DIR: a tank in operation over its
// schedule; the series, the profiles, the periods, the ledger and a report
// in DIR, a short summary on standard output.

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "operate_app/operation_file.h"
#include "operate_app/outputs.h"
#include "operate_app/plant_file.h"
#include "operate_app/plant_outputs.h"
#include "operate_app/schedule_summary.h"
#include "operate_app/timed_csv.h"
#include "port/directory.h"
#include "port/file.h"
#include "port/stop_request.h"
#include "tssim/operate.h"
#include "tssim/version.h"

namespace {

// The run's last line: where its files are.
void tellOutputs(const std::string& dir, const operate_app::OutputSet& set) {
  std::string names;
  for (const std::string& n : set.names()) names += (names.empty() ? "" : ", ") + n;
  std::printf("outputs in %s: %s\n", dir.c_str(), names.c_str());
}

// The exception in flight, from inside a catch (...), as a run ends with
// it: an output directory refused (exit 2), any other failure (exit 1).
int toldOutputFailure() {
  try {
    throw;
  } catch (const operate_app::OutputRefusal& e) {
    std::fprintf(stderr, "tssim-operate: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    if (tssim::port::isTerminal(tssim::port::Stream::kStandardError)) std::fprintf(stderr, "\n");
    std::fprintf(stderr, "tssim-operate: %s\n", e.what());
    return 1;
  }
}

// Set by Ctrl-C or a termination request: the run ends at its next step and
// nothing new is put in the output directory.
std::atomic<bool> stopRequested{false};

// Says that the run was stopped; the exit status of a stopped program.
int stoppedAt(double timeH, double endH, const std::string& dir) {
  std::fprintf(stderr,
               "tssim-operate: stopped at %.1f of %.1f h: nothing new written, %s is as it was\n",
               timeH, endH, dir.c_str());
  return 130;
}

// A plant: its load through the tank and the chiller, the designer's files.
int runPlant(const operate_app::OperationFile& read, operate_app::LoadFile& load,
             const std::string& file, const std::string& dir, bool force) {
  try {
    const tssim::Plant& plant = *read.plant;
    const double end = load.endH();
    operate_app::PlantOutputs outputs(dir, force, plant, read.title, read.profileSeconds, end);
    const bool terminal = tssim::port::isTerminal(tssim::port::Stream::kStandardError);
    int shown = -1;
    double reached = 0;
    const tssim::PlantResult r = tssim::runPlant(
        plant, load,
        [&](const tssim::PlantSample& s) {
          outputs.add(s);
          reached = s.tank.timeH;
          const int percent = end > 0 ? static_cast<int>(s.tank.timeH / end * 100) : 100;
          if (terminal && percent != shown) {
            shown = percent;
            std::fprintf(stderr, "\rtssim-operate: %.1f of %.1f h (%d%%)", s.tank.timeH, end,
                         percent);
          }
        },
        [&](const tssim::OperationPeriod& p) { outputs.addPeriod(p); }, stopRequested);
    if (terminal) std::fprintf(stderr, "\n");
    if (r.operation.stopped) return stoppedAt(reached, end, dir);
    if (r.operation.refusal) {
      std::fprintf(stderr, "tssim-operate: %s: %s\n", file.c_str(), r.operation.refusal->c_str());
      return 2;
    }
    if (r.operation.failure) {  // nothing new is written
      std::fprintf(stderr, "tssim-operate: %s: %s\n", file.c_str(), r.operation.failure->c_str());
      return 1;
    }
    outputs.finish(r);
    std::printf("%s\n", operate_app::plantSummaryLine(read.title, plant, r, end).c_str());
    tellOutputs(dir, outputs.set());
    return 0;
  } catch (...) {
    return toldOutputFailure();
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"tssim-operate: a stratified tank in operation over a schedule", "tssim-operate"};
  std::string file, dir;
  bool force = false;
  app.add_option("OPERATION", file, "the operation file (TOML)")->required();
  app.add_option("-o,--output", dir,
                 "the directory for the outputs: new, empty, or one tssim-operate wrote")
      ->required();
  app.add_flag("--force", force, "write among another program's files in the directory");
  app.set_version_flag("--version", std::string("tssim-operate ") + tssim::kVersion);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return e.get_exit_code() == 0 ? 0 : 2;
  }
  // Heard from here on: a request while the files are read stops the run
  // at its first step.
  tssim::port::setFlagOnStopRequest(stopRequested);
  operate_app::OperationFile read;
  std::optional<operate_app::ScheduleFile> schedule;
  std::optional<operate_app::LoadFile> load;
  try {
    read = operate_app::readOperationFile(file);
    // The settings' ranges before the schedule is read; a plant's once its
    // load has set its clock.
    if (read.plant) {
      load.emplace(operate_app::LoadFile::open(read.loadPath, *read.plant));
      operate_app::checkSettings(file, read);
    } else {
      operate_app::checkSettings(file, read);
      schedule.emplace(operate_app::ScheduleFile::open(read));
    }
  } catch (const operate_app::InputError& e) {
    std::fprintf(stderr, "tssim-operate: %s\n", e.what());
    return 2;
  }
  const double end = load ? load->endH() : schedule->endH();
  const uint64_t rows = load ? load->rows() : schedule->rows();
  if (const auto tooLarge = operate_app::runSizeRefusal(
          read.plant ? read.plant->operation : read.operation, end, rows, tssim::port::freeBytesAt(dir))) {
    std::fprintf(stderr, "tssim-operate: %s: %s\n", file.c_str(), tooLarge->c_str());
    return 2;
  }
  tssim::port::failWritesPastSizeLimit();
  if (load) return runPlant(read, *load, file, dir, force);
  try {
    operate_app::Outputs outputs(dir, force, read.operation, read.title, end);
    outputs.setProfileInterval(read.profileSeconds);
    const bool terminal = tssim::port::isTerminal(tssim::port::Stream::kStandardError);
    int shown = -1;
    double reached = 0;
    operate_app::ScheduleTotals totals(read.operation);
    const tssim::OperationResult r = tssim::operate(
        read.operation, *schedule,
        [&](const tssim::OperationSample& s) {
          outputs.add(s);
          reached = s.timeH;
          const int percent = end > 0 ? static_cast<int>(s.timeH / end * 100) : 100;
          if (terminal && percent != shown) {
            shown = percent;
            std::fprintf(stderr, "\rtssim-operate: %.1f of %.1f h (%d%%)", s.timeH, end, percent);
          }
        },
        stopRequested, [&](const tssim::OperationPeriod& p) {
          outputs.addPeriod(p);
          totals.add(p);
        });
    if (terminal) std::fprintf(stderr, "\n");
    if (r.stopped) return stoppedAt(reached, end, dir);
    if (r.refusal) {
      std::fprintf(stderr, "tssim-operate: %s: %s\n", file.c_str(), r.refusal->c_str());
      return 2;
    }
    if (r.failure) {  // nothing new is written
      std::fprintf(stderr, "tssim-operate: %s: %s\n", file.c_str(), r.failure->c_str());
      return 1;
    }
    outputs.finish(r);
    std::printf("%s\n", operate_app::scheduleSummaryLine(read.title, end, r, totals,
                                                        outputs.periodCount())
                            .c_str());
    tellOutputs(dir, outputs.set());
    return 0;
  } catch (...) {
    return toldOutputFailure();
  }
}

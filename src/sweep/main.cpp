// tssim-sweep: design studies. Expands a study file into cases, runs them on
// every core, keeps each finished case safe in a database, and writes one
// results table and charts.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "port/directory.h"
#include "port/stop_request.h"
#include "support/parallel.h"
#include "study/study/conditions.h"
#include "sweep/commands/sweep_commands.h"
#include "sweep/operations/operation_commands.h"
#include "study/operations/operation_store.h"
#include "study/operations/operation_study.h"
#include "tssim/version.h"

namespace {

// Set by Ctrl-C and the like: the running cases are dropped, the finished
// ones committed.
std::atomic<bool> stopRequested{false};

// "K/N" with 0 <= K < N.
std::string parseShard(const std::string& text, sweep::Shard& shard) {
  const size_t slash = text.find('/');
  try {
    size_t used = 0;
    if (slash == std::string::npos) return "a shard is K/N";
    shard.index = std::stoll(text.substr(0, slash), &used);
    if (used != slash) return "a shard is K/N";
    shard.count = std::stoll(text.substr(slash + 1), &used);
    if (used != text.size() - slash - 1) return "a shard is K/N";
  } catch (const std::exception&) {
    return "a shard is K/N";
  }
  if (shard.count < 1 || shard.index < 0 || shard.index >= shard.count) {
    return "shard " + text + " is out of range: K from 0 to N-1";
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"tssim-sweep: design studies of many tssim cases", "tssim-sweep"};
  app.set_version_flag("--version", std::string("tssim-sweep ") + tssim::kVersion);
  app.require_subcommand(1);

  sweep::RunCommandOptions run;
  run.jobs = tssim::support::hardwareThreads();
  bool noCharts = false;
  std::string shard;
  CLI::App* runCmd = app.add_subcommand("run", "run a study into DIR (resumes what DIR holds)");
  runCmd->add_option("STUDY", run.study, "study file (.toml) or case table (.csv)")->required();
  runCmd->add_option("-o,--output", run.dir, "study directory")->required();
  runCmd->add_option("-j,--jobs", run.jobs, "cases at once (default: the processor count)")
      ->check(CLI::PositiveNumber);
  runCmd->add_flag("--restart", run.restart,
                   "run every case again, replacing what DIR holds (without it, a study that "
                   "shares no case with DIR's is refused, and a changed one keeps the cases it "
                   "shares)");
  std::string runModel;
  runCmd
      ->add_option("--model", runModel,
                   "the model of the cases the study gives none: seed or conserving (default: "
                   "conserving, or the seed's for a directory run with it before)")
      ->check(CLI::IsMember({"seed", "conserving"}));
  runCmd->add_flag("--allow-unstable", run.allowUnstable,
                   "run cases whose update would grow without bound or whose zone is too small");
  runCmd->add_flag("--accept-notes", run.acceptNotes,
                   "run a base case file as read even where reading it has notes");
  runCmd->add_flag("--keep-files", run.keepFiles, "keep each case's files in DIR/cases/");
  runCmd->add_flag("--no-charts", noCharts, "skip the charts");
  bool noReport = false;
  runCmd->add_flag("--no-report", noReport, "skip report.html");
  bool noXlsx = false;
  runCmd->add_flag("--no-xlsx", noXlsx, "skip results.xlsx");
  runCmd->add_option("--max-cases", run.maxCases, "allow more cases than 1000000")
      ->check(CLI::PositiveNumber);
  CLI::Option* shardOption =
      runCmd->add_option("--shard", shard, "run only the cases with (case - 1) mod N = K");

  std::string exportDir;
  bool exportNoCharts = false;
  CLI::App* exportCmd = app.add_subcommand("export", "write results.csv and the charts again");
  exportCmd->add_option("DIR", exportDir, "study directory")->required();
  exportCmd->add_flag("--no-charts", exportNoCharts, "skip the charts");
  bool exportNoReport = false;
  exportCmd->add_flag("--no-report", exportNoReport, "skip report.html");
  bool exportNoXlsx = false;
  exportCmd->add_flag("--no-xlsx", exportNoXlsx, "skip results.xlsx");

  sweep::BestCommandOptions best;
  CLI::App* bestCmd = app.add_subcommand("best", "the best designs of a study, among clean rows");
  bestCmd->add_option("DIR", best.dir, "study directory")->required();
  bestCmd->add_option("-n", best.count, "how many (default: the study's [select], or 10)")
      ->check(CLI::PositiveNumber);
  bestCmd->add_option("--by", best.by,
                      "the column to rank by, the largest first: any numeric column of "
                      "results.csv (default Etas), or any column of an operation study");
  bestCmd->add_flag("--ascending", best.ascending,
                    "the least first, for a figure where less is better (time_to_limit_h)");
  bestCmd
      ->add_option("--where", best.where,
                   "a results.csv column against a number, water_depth<=8 (several: and)")
      ->allow_extra_args(false);
  bestCmd->add_flag("--csv", best.csv, "as CSV");

  std::string mergeDir;
  std::vector<std::string> mergeShards;
  bool mergeNoCharts = false;
  std::string compareA, compareB, compareOut = "compare.csv";
  CLI::App* compareCmd = app.add_subcommand("compare", "two studies side by side: what changed");
  compareCmd->add_option("A", compareA, "a study directory")->required();
  compareCmd->add_option("B", compareB, "another, compared with A")->required();
  compareCmd->add_option("-o,--output", compareOut, "the table of every change (compare.csv)");
  CLI::App* mergeCmd = app.add_subcommand("merge", "combine shard directories into one study");
  mergeCmd->add_option("-o,--output", mergeDir, "study directory to write")->required();
  std::string mergeFrom;
  mergeCmd->add_option("SHARD_DIR", mergeShards, "shard directories");
  mergeCmd->add_option("--shards-from", mergeFrom, "merge every directory in this one too");
  mergeCmd->add_flag("--no-charts", mergeNoCharts, "skip the charts");
  bool mergeNoReport = false;
  mergeCmd->add_flag("--no-report", mergeNoReport, "skip report.html");

  sweep::SlurmOptions slurm;
  bool slurmNoCharts = false;
  CLI::App* slurmCmd =
      app.add_subcommand("slurm", "write (and submit) a Slurm job array of shards and its merge");
  slurmCmd->add_option("STUDY", slurm.study, "study file")->required();
  slurmCmd->add_option("-o,--output", slurm.dir, "study directory, seen by every node")->required();
  slurmCmd->add_option("--tasks", slurm.tasks, "tasks in the array (shards)")
      ->required()
      ->check(CLI::Range(int64_t{1}, int64_t{100000}));
  slurmCmd->add_option("--partition", slurm.partition, "partition to submit to");
  slurmCmd->add_option("--time", slurm.time, "time limit of each task");
  slurmCmd->add_option("--cpus", slurm.cpus, "cores per task")->check(CLI::PositiveNumber);
  slurmCmd->add_flag("--submit", slurm.submit, "submit both jobs with sbatch");
  slurmCmd->add_flag("--allow-unstable", slurm.allowUnstable,
                     "write the array even where cases would grow without bound (or are too "
                     "cramped), and have every task run them");
  std::string slurmModel;
  slurmCmd
      ->add_option("--model", slurmModel,
                   "the model of the cases the study gives none, for every task: seed or "
                   "conserving")
      ->check(CLI::IsMember({"seed", "conserving"}));
  slurmCmd->add_flag("--no-charts", slurmNoCharts, "skip the charts of the merge");
  slurmCmd->add_option("--max-cases", slurm.maxCases, "allow more cases than 1000000")
      ->check(CLI::PositiveNumber);

  sweep::operations::SizeOptions size;
  size.jobs = tssim::support::hardwareThreads();
  std::string tolerance = "1%";
  CLI::App* sizeCmd = app.add_subcommand(
      "size", "the smallest value meeting a goal, for every combination of the other values");
  sizeCmd->add_option("STUDY", size.study, "study file of an operation")->required();
  sizeCmd->add_option("-o,--output", size.dir, "study directory")->required();
  sizeCmd->add_option("--vary", size.vary, "the value to size (default tank_volume)");
  sizeCmd->add_option("--goal", size.goal, "the condition to meet (default 'unmet_hours == 0')");
  sizeCmd->add_option("--from", size.from, "the bracket's lower end (default: the study's least)");
  sizeCmd->add_option("--to", size.to, "the bracket's upper end (default: the study's largest)");
  sizeCmd->add_option("--tolerance", tolerance, "how near the value found is (1%, or 0.01)");
  sizeCmd->add_option("-j,--jobs", size.jobs, "runs at once (default: the processor count)")
      ->check(CLI::PositiveNumber);
  sizeCmd->add_option("--max-cases", size.maxCases, "allow more cases than 1000000")
      ->check(CLI::PositiveNumber);
  bool sizeNoReport = false, sizeNoXlsx = false;
  sizeCmd->add_flag("--no-report", sizeNoReport, "skip report.html");
  sizeCmd->add_flag("--no-xlsx", sizeNoXlsx, "skip results.xlsx");

  try {
    app.parse(argc, argv);
    if (*sizeCmd) {
      std::string t = tolerance;
      const bool percent = !t.empty() && t.back() == '%';
      if (percent) t.pop_back();
      char* end = nullptr;
      const double v = std::strtod(t.c_str(), &end);
      if (t.empty() || *end != '\0' || !(v > 0) || !(v < (percent ? 100 : 1))) {
        throw CLI::ValidationError("--tolerance", "a share above 0: 1% or 0.01");
      }
      size.tolerance = percent ? v / 100 : v;
    }
    if (shardOption->count() > 0) {
      const std::string problem = parseShard(shard, run.shard);
      if (!problem.empty()) throw CLI::ValidationError("--shard", problem);
    }
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return e.get_exit_code() == 0 ? 0 : 2;  // every usage error is 2
  }

  try {
    namespace ops = sweep::operations;
    if (*runCmd && ops::isOperationStudyFile(run.study)) {
      tssim::port::setFlagOnStopRequest(stopRequested);
      ops::OperationRunOptions o;
      o.study = run.study;
      o.dir = run.dir;
      o.jobs = run.jobs;
      o.restart = run.restart;
      o.outputs = {!noCharts, !noReport, !noXlsx};
      o.maxCases = run.maxCases;
      o.shard = run.shard;
      o.allowRefused = run.allowUnstable;
      o.writers = ops::linkedWriters();
      return ops::runOperationStudy(o, stopRequested);
    }
    if (*sizeCmd) {
      tssim::port::setFlagOnStopRequest(stopRequested);
      size.outputs = {true, !sizeNoReport, !sizeNoXlsx};
      size.writers = ops::linkedWriters();
      return ops::sizeCommand(size, stopRequested);
    }
    if (*bestCmd && ops::isOperationStudyDir(best.dir)) {
      ops::OperationBestOptions o;
      o.dir = best.dir;
      o.count = best.count;
      o.by = best.by;
      o.ascending = best.ascending;
      o.where = best.where;
      o.csv = best.csv;
      return ops::bestOperationDesigns(o);
    }
    if (*bestCmd && best.by && !sweep::isRankableColumn(*best.by)) {
      std::fprintf(stderr, "tssim-sweep: --by takes %s, not '%s'\n",
                   sweep::rankableColumnsTold().c_str(), best.by->c_str());
      return 2;
    }
    if (*compareCmd && ops::isOperationStudyDir(compareA) && ops::isOperationStudyDir(compareB)) {
      return ops::compareOperationStudies(compareA, compareB, compareOut);
    }
    if (*compareCmd && ops::isOperationStudyDir(compareA) != ops::isOperationStudyDir(compareB)) {
      const bool first = ops::isOperationStudyDir(compareA);
      std::fprintf(stderr,
                   "tssim-sweep: %s holds a study of a tank in operation, %s one of tssim cases: "
                   "compare two studies of a kind\n",
                   (first ? compareA : compareB).c_str(), (first ? compareB : compareA).c_str());
      return 2;
    }
    if (*exportCmd && ops::isOperationStudyDir(exportDir)) {
      return ops::exportOperationStudy(exportDir, {!exportNoCharts, !exportNoReport, !exportNoXlsx},
                                       ops::linkedWriters());
    }
    if (*mergeCmd) {
      std::vector<std::string> dirs = mergeShards;
      if (!mergeFrom.empty()) {
        // Whether they are an operation's shards (merge lists them again).
        for (const std::string& name : tssim::port::namesIn(mergeFrom).value_or(std::vector<std::string>{})) {
          const std::string inside = (std::filesystem::path(mergeFrom) / name).string();
          if (tssim::port::isDirectory(inside)) dirs.push_back(inside);
        }
      }
      bool operation = false;
      for (const std::string& d : dirs) operation = operation || ops::isOperationStudyDir(d);
      if (operation) {
        return ops::mergeOperationShards(mergeDir, dirs, {!mergeNoCharts, !mergeNoReport},
                                         ops::linkedWriters());
      }
    }
    if (*runCmd && ops::isOperationStudyDir(run.dir)) {
      std::fprintf(stderr,
                   "tssim-sweep: %s holds a study of a tank in operation, not of tssim cases: "
                   "give another directory\n",
                   run.dir.c_str());
      return 2;
    }
    if (*runCmd) {
      tssim::port::setFlagOnStopRequest(stopRequested);
      run.outputs = {!noCharts, !noReport, !noXlsx};
      if (!runModel.empty()) run.model = tssim::modelFromKey(runModel);
      return sweep::runCommand(run, stopRequested);
    }
    if (*bestCmd) return sweep::bestCommand(best);
    if (*compareCmd) return sweep::compareCommand(compareA, compareB, compareOut);
    if (*mergeCmd)
      return sweep::mergeCommand(mergeDir, mergeShards, mergeFrom,
                                 {!mergeNoCharts, !mergeNoReport});
    if (*slurmCmd) {
      slurm.charts = !slurmNoCharts;
      if (!slurmModel.empty()) slurm.model = tssim::modelFromKey(slurmModel);
      const int status = sweep::slurmCommand(slurm);
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tssim-sweep: standard output: %s\n", std::strerror(errno));
        return 1;
      }
      return status;
    }
    return sweep::exportCommand(exportDir, {!exportNoCharts, !exportNoReport, !exportNoXlsx});
  } catch (const std::bad_alloc&) {
    std::fputs("tssim-sweep: out of memory\n", stderr);
    return 1;
  }
}

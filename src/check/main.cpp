// tssim-check [DIR] [--json] [--tolerance X] [-j N]: how far to trust the
// case in DIR/ts.dat: the stability of its update, the bounds and heat
// balance of its run, and the grid error of its figures.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "check/case_check.h"
#include "check/report_output.h"
#include "check/terminal.h"
#include "tssim/tssim.h"

int main(int argc, char** argv) {
  CLI::App app{"tssim-check: how far to trust a tssim case (stability, heat balance, grid error)",
               "tssim-check"};
  std::string dir = ".";
  bool json = false;
  double tolerance = check::kDefaultTolerance;
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  app.add_option("DIR", dir, "directory holding ts.dat")->capture_default_str();
  app.add_flag("--json", json, "one JSON object instead of the readable report");
  app.add_option("--tolerance", tolerance, "relative error in Etas to recommend a grid for")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("-j,--jobs", jobs, "runs at once (default: the processor count)")
      ->check(CLI::PositiveNumber);
  app.set_version_flag("--version", std::string("tssim-check ") + tssim::kVersion);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; every usage error with 2.
    app.exit(e);
    return e.get_exit_code() == 0 ? 0 : 2;
  }

  try {
    const std::string path = dir + "/ts.dat";
    const check::CheckReport report = check::checkCase(tssim::readCaseFile(path), tolerance, jobs);
    const bool terminal = check::prepareStandardOutput();
    const std::string out =
        json ? check::jsonReport(report) : check::textReport(report, path, terminal);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return report.checked ? 0 : report.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tssim-check: %s\n", e.what());
    return 255;
  }
}

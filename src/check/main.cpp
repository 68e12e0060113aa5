// tssim-check [DIR] [--json] [--tolerance X] [-j N]: how far to trust the
// case in DIR/ts.dat: the stability of its update, the bounds and heat
// balance of its run, and the grid error of its figures.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <new>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "port/directory.h"
#include "check/case_check.h"
#include "port/console.h"
#include "check/report_output.h"
#include "check/verification.h"
#include "support/parallel.h"
#include "tssim/tssim.h"

// Reads one case and prints either the full check of it or, with --verify, a check of the column
// schemes against an exact solution. Options are parsed first, and a usage error ends the program
// before the case file is opened. The case reading then feeds one of the two branches, and each
// builds its whole result before writing it as JSON or text through the same output helper. The
// exit status is 2 for usage errors, 1 when output fails or a verification does not pass, 255 for
// an exception, and otherwise follows the report.
int main(int argc, char** argv) {
  CLI::App app{"tssim-check: how far to trust a tssim case (stability, heat balance, grid error)",
               "tssim-check"};
  std::string dir = ".";
  bool json = false;
  double tolerance = check::kDefaultTolerance;
  int jobs = tssim::support::hardwareThreads();
  app.add_option("CASE", dir, "a case file, or the directory holding its ts.dat")
      ->capture_default_str();
  std::string modelText = "conserving";
  app.add_option("--model", modelText,
                 "the model whose stability, grid convergence and recommended grid lead the "
                 "report: seed, conserving or both (default conserving; the other's figures "
                 "stand beside it)")
      ->check(CLI::IsMember({"seed", "conserving", "both"}));
  app.add_flag("--json", json, "one JSON object instead of the readable report");
  // Kept as text because a percentage such as 0.5% is not a number CLI11 could convert;
  // parseTolerance reads it after parsing.
  std::string toleranceText;
  app.add_option("--tolerance", toleranceText,
                 "relative error in Etas to recommend a grid for: a fraction (0.005) or a "
                 "percentage (0.5%); default 0.5%");
  app.add_option("-j,--jobs", jobs, "runs at once (default: the processor count)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            int64_t v = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
            // The number must fill the whole text: for "2.5" from_chars stops at the point, so end
            // falls short and the value is refused, as 0 is by the last test.
            if (error != std::errc() || end != text.data() + text.size() || v < 1) {
              return "-j must be at least 1, not '" + text + "'";
            }
            return {};
          },
          "N >= 1"));
  bool verify = false;
  app.add_flag("--verify", verify,
               "verify the column schemes of both models against an exact solution instead");
  app.set_version_flag("--version", std::string("tssim-check ") + tssim::kVersion);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; every usage error with 2.
    app.exit(e);
    return e.get_exit_code() == 0 ? 0 : 2;
  }
  // An empty text leaves kDefaultTolerance in place.
  if (!toleranceText.empty()) {
    const std::optional<double> t = check::parseTolerance(toleranceText);
    if (!t) {
      std::fprintf(stderr,
                   "tssim-check: --tolerance takes a fraction above 0 and below 1 (0.005) or a "
                   "percentage below 100 (0.5%%), not '%s'\n",
                   toleranceText.c_str());
      return 2;
    }
    tolerance = *t;
  }

  const auto write = [](const std::string& out) {
    // The flush belongs to the test: stdout is buffered, so a full disk may only show up here, and
    // without it a lost report could still exit with 0.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "tssim-check: standard output: %s\n", std::strerror(errno));
      return false;
    }
    return true;
  };
  try {
    // A directory holds its case as ts.dat; anything else is the case file.
    const std::string path = tssim::port::isDirectory(dir)
                                 ? (std::filesystem::path(dir) / "ts.dat").string()
                                 : dir;
    const tssim::CaseReading reading = tssim::readCaseFile(path);
    if (verify) {
      // The case's own Peclet number L^2 / K joins the check where there is a case.
      std::optional<double> peclet;
      // A case that was refused does not stop the verification; it only runs without the case's
      // own Peclet number.
      if (!reading.refusal) {
        const tssim::Derivation d = tssim::derive(reading.values);
        if (!d.refusal && d.numbers.K > 0) {
          // The cast comes first so that the product and the quotient are computed in double. With
          // L = 2 and K = 0.5 this gives 8.
          peclet = static_cast<double>(d.numbers.L) * d.numbers.L / d.numbers.K;
        }
      }
      const check::Verification v = check::verifyColumns(peclet, jobs);
      const bool terminal = tssim::port::prepareTextOutput();
      if (!write(json ? check::verificationJson(v) : check::verificationText(v, terminal))) {
        return 1;
      }
      return v.verdict == "PASS" ? 0 : 1;
    }
    check::CheckModels models;
    models.both = modelText == "both";
    // "both" also lands on the conserving model here, so it leads and the seed's grid study stands
    // beside it.
    models.leading = modelText == "seed" ? tssim::Model::kSeed : tssim::Model::kConserving;
    const check::CheckReport report = check::checkCase(reading, tolerance, jobs, models);
    const bool terminal = tssim::port::prepareTextOutput();
    if (!write(json ? check::jsonReport(report) : check::textReport(report, path, terminal))) {
      return 1;
    }
    // 0 means that the case could be checked, whatever the verdicts in the report say; otherwise
    // the case's own status is passed on, after the report has been written.
    return report.checked ? 0 : report.status;
  } catch (const std::bad_alloc&) {
    // A thousand nodes' grids at once take some hundreds of megabytes.
    std::fputs("tssim-check: out of memory (fewer runs at once, -j 1, take less)\n", stderr);
    // This handler has to stand before the one for std::exception, the base of bad_alloc, or its
    // hint about -j would never be printed.
    return 255;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tssim-check: %s\n", e.what());
    return 255;
  }
}

/*
 * Prints the case, its derived numbers and its figures at their fixed rows, with a refusal's
 * message where the report has to stop. The caller goes through showCase, showDerivation and
 * showFigures in that order; a false from either of the first two means the message is already
 * shown and the run must not go on. Nothing is kept between calls.
 */
#include "app/case_lines.h"

#include <string>

#include "app/texts.h"

namespace app {
namespace {

void showRealLines(Report& report, const tssim::Case& p) {
  report.realLine(row::kInitialTemp, text::kInitialTemp, p.initialTemp, text::kCelsius);
  report.realLine(row::kInletTemp, text::kInletTemp, p.inletTemp, text::kCelsius);
  report.realLine(row::kSupplyLimitTemp, text::kSupplyLimitTemp, p.supplyLimitTemp, text::kCelsius);
  report.realLine(row::kFlowRate, text::kFlowRate, p.flowRate, text::kCubicMetresPerHour);
  report.realLine(row::kTankVolume, text::kTankVolume, p.tankVolume, text::kCubicMetres);
  report.realLine(row::kWaterDepth, text::kWaterDepth, p.waterDepth, text::kMetres);
  // Row 11 holds the inlet size either way and only its label changes; a pipe has no weir width,
  // so row 12 stays empty.
  if (p.inletShape == 0) {
    report.realLine(row::kInletSize, text::kPipeDiameter, p.inletSize, text::kMetres);
  } else {
    report.realLine(row::kInletSize, text::kWeirHeight, p.inletSize, text::kMetres);
    report.realLine(row::kWeirWidth, text::kWeirWidth, p.weirWidth, text::kMetres);
  }
}

}  // namespace

int refusalRow(const tssim::Refusal& refusal) {
  switch (refusal.reason()) {
    case tssim::Reason::kCaseFileUnreadable:
      return 1;
    case tssim::Reason::kTooManyNodes:
    case tssim::Reason::kTooManySteps:
      // Both messages take the step count's own row, so that line must not be printed before them.
      return row::kStepCount;
    case tssim::Reason::kValueOutOfRange:
      return row::kAr;
    default:
      return refusal.stage() == tssim::Stage::kModel ? row::kQs : row::kAr;
  }
}

void showRefusal(Report& report, const tssim::Refusal& refusal) {
  const std::string line = std::string(refusal.message()) + "\n";
  if (refusal.reason() == tssim::Reason::kCaseFileUnreadable) {
    report.write(line);  // at the cursor, where the clearing left it
  } else {
    report.line(refusalRow(refusal), line);
  }
}

bool showCase(Report& report, const tssim::CaseReading& reading) {
  const tssim::Case& p = reading.values;
  // Dereferences the refusal, so call it only where one is set.
  const auto stop = [&] {
    showRefusal(report, *reading.refusal);
    return false;
  };
  if (reading.refusal && reading.refusal->reason() == tssim::Reason::kCaseFileUnreadable) {
    return stop();
  }
  report.line(row::kInletShape, p.inletShape == 0 ? text::kInletPipe : text::kInletWeir);
  report.integerLine(row::kNodeCount, text::kNodeCount, p.nodeCount);
  // With the node count over its limit, rows 2 and 3 are printed and row 4 gets the message; a
  // value out of range passes this test and is shown at row 14, below the step count.
  if (reading.refusal && refusalRow(*reading.refusal) == row::kStepCount) return stop();
  report.integerLine(row::kStepCount, text::kStepCount, p.stepCount);
  // A value beyond single precision is refused before any real is shown, so
  // that no line shows an infinity.
  if (reading.refusal) return stop();
  showRealLines(report, p);
  return true;
}

bool showDerivation(Report& report, const tssim::Derivation& derivation) {
  if (derivation.refusal) {
    showRefusal(report, *derivation.refusal);
    return false;
  }
  const tssim::DerivedNumbers& d = derivation.numbers;
  report.realLine(row::kAr, text::kAr, d.Ar);
  report.realLine(row::kK, text::kK, d.K);
  report.realLine(row::kL, text::kL, d.L);
  report.realLine(row::kTlimit, text::kTlimit, d.Tlimit);
  return true;
}

void showFigures(Report& report, const tssim::RunResult& result) {
  if (result.refusal) {
    showRefusal(report, *result.refusal);
    return;
  }
  // A run whose outflow never passed the supply limit still completes, and prints Qs and Etas as
  // 0.000.
  report.figureLine(row::kQs, text::kQs, result.figures.Qs);
  report.figureLine(row::kEtas, text::kEtas, result.figures.Etas);
  report.figureLine(row::kEta1, text::kEta1, result.figures.Eta1);
}

}  // namespace app

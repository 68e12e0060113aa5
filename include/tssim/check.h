#pragma once
// How far to trust a case, as tssim-check assesses it (its stability, the
// bounds of theta, its heat balance, grid convergence and the grid to run),
// for a caller that wants the assessment without the program: its --json
// object. tssim-check's code (src/check) is behind it.

#include <optional>
#include <string>

#include "tssim/case.h"
#include "tssim/run.h"

namespace tssim {

// tssim-check --json's object for the case read as `reading`: `tolerance`
// the relative error in Etas to recommend a grid for (above 0, below 1),
// at most `jobs` runs at once, `leading` the model that leads the report
// (none: both lead).
std::string checkCaseJson(const CaseReading& reading, double tolerance, int jobs,
                          std::optional<Model> leading);

}  // namespace tssim

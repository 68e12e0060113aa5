#pragma once
// The two forms of tssim-check's report.

#include <string>

#include "check/case_check.h"

namespace check {

// One model's account of the case, as the report shows it: the leading
// model's first, the other's beside it. Pointers into the report (null where
// the model has none of it).
struct ModelView {
  tssim::Model model = tssim::Model::kConserving;
  int status = 0;
  std::string reason;  // its run's refusal key, or empty
  const tssim::Figures* figures = nullptr;
  const Stability* stability = nullptr;
  const Bounds* bounds = nullptr;
  const HeatBalance* energy = nullptr;
  const tssim::DesignFigures* design = nullptr;
};
ModelView viewOf(const CheckReport& report, tssim::Model model);
inline tssim::Model otherModelOf(tssim::Model m) {
  return m == tssim::Model::kSeed ? tssim::Model::kConserving : tssim::Model::kSeed;
}

// One JSON object, with every float of the model written as the shortest
// decimal that reads back as that float, and no number that is not finite.
std::string jsonReport(const CheckReport& report);

// The readable report: aligned, UTF-8, a verdict word per section, in colour
// when `colour` is set.
std::string textReport(const CheckReport& report, const std::string& source, bool colour);

}  // namespace check

#pragma once
// The two forms of tssim-check's report.

#include <string>

#include "check/case_check.h"

namespace check {

// One JSON object, with every float of the model written as the shortest
// decimal that reads back as that float, and no number that is not finite.
std::string jsonReport(const CheckReport& report);

// The readable report: aligned, UTF-8, a verdict word per section, in colour
// when `colour` is set.
std::string textReport(const CheckReport& report, const std::string& source, bool colour);

}  // namespace check

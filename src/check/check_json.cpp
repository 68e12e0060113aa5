// tssim-check's assessment behind the public header (tssim/check.h).
#include "tssim/check.h"

#include <algorithm>

#include "check/case_check.h"
#include "check/report_output.h"

namespace tssim {

// Runs the check and returns its report as JSON text: no leading model means grid studies for
// both, with the default model leading, and jobs below 1 count as 1.
std::string checkCaseJson(const CaseReading& reading, double tolerance, int jobs,
                          std::optional<Model> leading) {
  check::CheckModels models;
  models.both = !leading.has_value();
  if (leading) models.leading = *leading;
  return check::jsonReport(check::checkCase(reading, tolerance, std::max(1, jobs), models));
}

}  // namespace tssim

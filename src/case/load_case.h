#pragma once

#include <optional>

#include "app/report.h"
#include "case/case_parameters.h"
#include "case/char_source.h"

namespace tscase {

// What reading the case file found beyond the values themselves.
struct CaseReadNotes {
  bool stepCountTooLarge = false;  // the step count does not fit 32 bits
};

// Reads the four groups of the case file into `params`, which starts zero.
// A failed conversion ends its group; the next group starts at the same place.
CaseReadNotes readCaseFields(CharSource& in, CaseParameters& params);

// Shows the case lines and refuses what cannot be shown or run: a node count
// above 1000, a step count beyond 32 bits, a value beyond single precision.
// Returns the exit status when the run must end here.
std::optional<int> showCase(app::Report& report, const CaseParameters& params,
                            const CaseReadNotes& notes);

// Opens and reads ts.dat in the current directory, shows the case lines and
// refuses a node count above 1000. Returns the exit status when the run must
// end here.
std::optional<int> loadCase(app::Report& report, CaseParameters& params,
                            const char* path = "ts.dat");

}  // namespace tscase

#pragma once
// Reading the four groups of a case file.

#include <vector>

#include "case/char_source.h"
#include "tssim/case.h"

namespace tssim::detail {

// What reading the case file found beyond the values themselves.
struct CaseReadNotes {
  bool stepCountTooLarge = false;  // the step count does not fit 32 bits
  std::vector<ReadingNote> notes;  // where the file said something else than was read
};

// Reads the four groups of the case file into `params`, which starts zero.
// A failed conversion ends its group; the next group starts at the same place.
CaseReadNotes readCaseFields(CharSource& in, Case& params);

}  // namespace tssim::detail

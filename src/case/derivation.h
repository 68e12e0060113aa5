#pragma once
// Deriving a case: the dimensionless numbers, then the grid.

#include <optional>

#include "tssim/case.h"
#include "tssim/refusal.h"
#include "tssim/run.h"

namespace tssim::detail {

// The density of water in g/cm3 at t degrees C, in single precision.
float waterDensity(double t);

// True when every case value that the derivation reads is finite: the weir
// width counts only for a weir or slot.
bool caseValuesFinite(const Case& c);

// Ar, K, L and Tlimit of the case into `numbers`, or the reason they do not
// exist (and `numbers` untouched). Nothing divides by zero: the reason is
// found before the division.
std::optional<Reason> deriveNumbers(const Case& c, DerivedNumbers& numbers);

// The node heights and the snapshot interval.
void deriveGrid(const Case& c, Grid& grid);

}  // namespace tssim::detail

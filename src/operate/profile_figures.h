#pragma once
// The figures of merit of the tank at one moment (doc/operation.md): the
// MIX number, the thermocline's thickness and the exergy.

#include <optional>
#include <span>

#include "operate/column.h"
#include "tssim/operate.h"

namespace tssim::operation {

// Davidson, Adams and Miller's MIX number of a profile (cells from the top
// down, each of height dz): the moment of energy against a two-layer tank
// at the profile's own maximum and minimum and against a mixed one; none
// for a profile uniform within 1e-6 K or colder anywhere above than below.
std::optional<double> mixNumber(std::span<const double> temps, double dz);
// The height between theta = 0.1 and 0.9 of the profile's own span,
// interpolated between the cells' centres; 0 for a uniform one.
double thermoclineThickness(std::span<const double> temps, double dz);
// Σ ρ c V [(T - T0) - T0 ln(T / T0)], kelvin, in J.
double exergy(std::span<const double> temps, double cellVolume, double ambient);

// The sample of the column now, in the row `r`.
OperationSample sampleOf(const Column& column, const Operation& op, const ScheduleRow& r);

}  // namespace tssim::operation

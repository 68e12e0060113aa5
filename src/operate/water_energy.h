#pragma once
// The energy of water per cubic metre and its inverse, in the operation
// model's own form: measured from -20 °C (the model subtracts the ambient's
// where it reports heat), so that a cell's energy needs no second term.

namespace tssim::operation {

// ρ c in J/(m³ K) at t °C.
double rhoC(double t);
// ∫ ρ c dT from -20 °C to t, J/m³; and the t of an energy.
double absoluteEnergy(double t);
double temperatureOf(double energy);
// The natural logarithm, the same bits on every machine.
double lnExact(double x);

}  // namespace tssim::operation

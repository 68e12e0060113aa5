#pragma once
// A case's figures in a designer's units: the heat the tank can give before
// its outflow passes the supply limit in kWh, the time to get there in hours
// and the outlet temperature at the end of the turnover.

#include <optional>

#include "tssim/case.h"
#include "tssim/run.h"

namespace tssim {

// The isobaric heat capacity of liquid water at 0.1 MPa in kJ/(kg K) at t
// degrees C (0 to 100, held at the ends beyond), interpolated linearly in the
// IAPWS-95 values tabulated every 10 K.
double waterHeatCapacity(double t);

// The tank's whole capacity, V rho c |T0 - Tin| in kWh, rho (the project's
// density of water) and c at the mean of T0 and Tin.
double capacityKWh(const Case& c);

struct DesignFigures {
  std::optional<double> usableEnergyKWh;  // Etas times the capacity; none without the limit
  std::optional<double> timeToLimitH;     // the limit's time, turnovers times V / |Q|
  std::optional<double> outletAtTurnoverC;
};

// From a case, its Etas (when its outflow reached the limit), the limit's time
// in turnovers and the outlet's theta at the end of the turnover.
DesignFigures designFiguresOf(const Case& c, std::optional<double> etas,
                              std::optional<double> limitTurnovers,
                              std::optional<double> outletTheta);

}  // namespace tssim

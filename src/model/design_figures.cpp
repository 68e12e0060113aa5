#include "tssim/design_figures.h"

#include <array>
#include <cmath>

#include "case/derivation.h"

namespace tssim {

double waterHeatCapacity(double t) {
  // cp of liquid water at 0.1 MPa, kJ/(kg K), at 0, 10, ..., 100 degrees C,
  // from the IAPWS-95 formulation (Wagner and Pruss, J. Phys. Chem. Ref.
  // Data 31, 387, 2002) as the NIST Chemistry WebBook tabulates it; at 100
  // degrees C the saturated liquid's (water boils at 99.6 degrees C at
  // 0.1 MPa). Linear between the points: within 0.02 % of the formulation
  // from 0 to 100 degrees C, far below what a design study resolves.
  static constexpr std::array<double, 11> kTable = {4.2199, 4.1955, 4.1841, 4.1798, 4.1794, 4.1813,
                                                    4.1850, 4.1901, 4.1968, 4.2052, 4.2157};
  if (!(t > 0)) return kTable.front();
  if (t >= 100) return kTable.back();
  const auto i = static_cast<size_t>(t / 10);
  const double w = (t - 10.0 * static_cast<double>(i)) / 10.0;
  return kTable[i] + w * (kTable[i + 1] - kTable[i]);
}

double capacityKWh(const Case& c) {
  const double t0 = c.initialTemp, tin = c.inletTemp;
  const double mean = (t0 + tin) / 2;
  const double density = 1000.0 * static_cast<double>(detail::waterDensity(mean));  // kg/m3
  // m3 kg/m3 kJ/(kg K) K = kJ; 3600 kJ to the kWh.
  return static_cast<double>(c.tankVolume) * density * waterHeatCapacity(mean) *
         std::fabs(tin - t0) / 3600.0;
}

DesignFigures designFiguresOf(const Case& c, std::optional<double> etas,
                              std::optional<double> limitTurnovers,
                              std::optional<double> outletTheta) {
  DesignFigures out;
  // What the tank holds when its outflow passes the limit is the cooling (or
  // heat) a charge stores and a discharge delivers before the supply fails:
  // Etas, not Qs (which counts every volume that came in as if it stayed).
  if (etas) out.usableEnergyKWh = *etas * capacityKWh(c);
  const double flow = std::fabs(static_cast<double>(c.flowRate));
  if (limitTurnovers && flow > 0) {
    out.timeToLimitH = *limitTurnovers * static_cast<double>(c.tankVolume) / flow;
  }
  if (outletTheta) {
    // theta = (T - T0) / (Tin - T0)
    const double t0 = c.initialTemp, tin = c.inletTemp;
    out.outletAtTurnoverC = t0 + *outletTheta * (tin - t0);
  }
  return out;
}

}  // namespace tssim

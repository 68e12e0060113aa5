#pragma once
// The operation model's column of water: cells 0..N-1 from the top down,
// each of volume V/N, holding energy (J/m³, ∫ ρ c dT from -20 °C). A step
// moves water through the ports and between the cells, mixes the inlet's
// zone, diffuses, loses heat to the surroundings and removes every unstable
// layer; each change is a flux, so what the ledger counts is what the cells
// hold more.
//
// Advection: finite volumes with a TVD face value (van Leer's limiter on
// the upwind gradient ratio, of the energies), explicit, its step kept to a
// Courant number of 1/2 (shorter steps where the flow needs them): no new
// extremes, a front as sharp as the cells allow. Diffusion and loss:
// backward Euler in the temperatures, any step stable, the energy moved by
// the fluxes of the solved temperatures (so that it is conserved to
// rounding, whatever the heat capacity does).

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "operate/water_energy.h"
#include "tssim/operate.h"

namespace tssim::operation {

// What a step let through, in J and m³.
struct StepFlows {
  int64_t substeps = 1;
  double energyIn = 0;   // above the ambient, of the water that entered
  double energyOut = 0;  // above the ambient, of the water that left
  double loss = 0;       // to the surroundings (positive where heat leaves)
  double volumeIn = 0;   // m³ that entered (and left)
};

class Column {
 public:
  explicit Column(const Operation& op);

  // A new schedule row: the ports whose flow starts (or turns) begin their
  // zone's clock.
  void beginRow(const ScheduleRow& r);
  // Steps h seconds with the row's flows.
  StepFlows step(double h, const ScheduleRow& r);

  std::span<const double> temperatures() const { return temp_; }
  double energyAboveAmbient() const;  // J
  double lossWatts() const;           // to the surroundings now
  // °C of what leaves (enters) in the row, flow-weighted; where nothing
  // does, of the last port that did (the bottom, the top at first).
  double outletTemperature(const ScheduleRow& r) const;
  double inletTemperature(const ScheduleRow& r) const;
  double cellVolume() const { return cellVolume_; }
  double cellHeight() const { return dz_; }
  int cellOfPort(size_t p) const { return portCell_[p]; }

 private:
  void advect(double h, const ScheduleRow& r, StepFlows& out);
  void mixInletZones(double h, const ScheduleRow& r);
  void diffuseAndLose(double h, StepFlows& out);
  void removeInversions();
  void temperaturesFromEnergy(int first, int last);

  const Operation& op_;
  int n_;
  double dz_, area_, cellVolume_;
  const WaterTable& water_;
  double ambientEnergy_;  // e of the ambient temperature
  double alpha_;          // m²/s
  std::vector<double> energy_, temp_;
  std::vector<double> lossConductance_;  // W/K of each cell to the surroundings
  bool losing_ = false;                  // any of them is not 0
  std::vector<int> portCell_;
  std::vector<double> portFlowStart_;  // s of the port's flow in its direction; < 0 none
  std::vector<int> portDirection_;     // +1 entering, -1 leaving, 0 none, at the last row
  // rho0 and |rho0 - rho_in| where the port's inflow began (g/cm³).
  std::vector<std::pair<double, double>> portStartDensity_;
  std::vector<int> entryCell_;  // where each port's inflow enters in this step
  double clock_ = 0;            // s since the start
  mutable std::vector<size_t> lastOutlets_, lastInlets_;
  // Scratch of a step, kept to spare the allocations.
  std::vector<double> faceFlow_, faceEnergy_, source_;
  std::vector<double> current_;  // rho c of each cell now
  // The diffusion's factored matrix: the rho c it was made with, its faces'
  // conductances, the elimination's multipliers and pivots' reciprocals.
  double factoredStep_ = 0;
  std::vector<double> capacity_, conductance_, multiplier_, inverse_;
  // Or Jacobi's: the diagonal's reciprocals and the sweeps that solve to
  // rounding (0: the Thomas algorithm, the diagonal dominating too little).
  std::vector<double> diagonalInverse_, jacobi_;
  int sweeps_ = 0;
  std::vector<double> lower_, rhs_, solved_;
  std::vector<int> blockStart_;
  std::vector<double> blockEnergy_;
};

}  // namespace tssim::operation

#pragma once
// The operation model's column of water: cells 0..N-1 from the top down,
// each of volume V/N, holding energy (J/m³, ∫ ρ c dT from -20 °C). A model
// step diffuses and loses heat to the surroundings, moves water through the
// ports and between the cells, mixes the inlets' zones and removes every
// unstable layer; each change is a flux, so what the ledger counts is what
// the cells hold more.
//
// Advection: finite volumes with a TVD face value (the superbee limiter on
// the upwind gradient ratio of the energies), in time the two-stage
// strong-stability-preserving Runge–Kutta step (Heun's; Shu and Osher
// 1988), second order, its sub-steps kept to a Courant number of 1/2
// where the flow needs them: no new extremes, a front as sharp as the
// cells allow, its width independent of the step. Diffusion and loss, once
// a model step: explicit where the step's diffusion number is far inside
// its limit, otherwise backward Euler in the temperatures; the energy
// moved by the fluxes of the temperatures (so that it is conserved to
// rounding, whatever the heat capacity does).

#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "operate/water_energy.h"
#include "tssim/operate.h"

namespace tssim::operation {

// An allocator of whole cache lines (64 bytes): a vector pass that stores
// from an array's start then stores whole lines, none split across two.
template <class T>
struct LineAllocator {
  using value_type = T;
  LineAllocator() = default;
  template <class U>
  explicit LineAllocator(const LineAllocator<U>&) {}
  T* allocate(size_t n) {
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{64}));
  }
  void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t{64}); }
  template <class U>
  bool operator==(const LineAllocator<U>&) const {
    return true;
  }
};
using LineVector = std::vector<double, LineAllocator<double>>;

// What a step let through, in J and m³.
struct StepFlows {
  int64_t substeps = 1;  // of the advection
  double energyIn = 0;   // above the ambient, of the water that entered
  double energyOut = 0;  // above the ambient, of the water that left
  double loss = 0;       // to the surroundings (positive where heat leaves)
  double volumeIn = 0;   // m³ that entered (and left)
};

// The explicit diffusion's limit: the step's diffusion-and-loss number,
// max over the cells of (the conductances of its faces and wall) h / (ρ c V)
// (2 K h / dz² for the diffusion of an inner cell), at or below which
// diffusion and loss are explicit: half the forward step's limit of 1
// (where a cell's own weight 1 - number stays positive: no new extremes).
// A mode of rate λ (λh ≤ 2 · number) is taken by 1 - λh against its exact
// e^(-λh): at 1/2 the column's fastest mode to 0, none turned over, each
// within (λh)²/2 of its decay a step, the backward step's order of error
// (a quarter, once the limit, bought accuracy the exact-answer tests do not
// ask: doc/operation.md). Fixed for a run, from its longest step and the
// least ρ c of water.
constexpr double kExplicitDiffusionLimit = 0.5;
// Where the number is over the limit, diffusion and loss are still explicit
// in m equal steps, each within it, for m up to this; beyond, backward
// Euler. Each explicit step is two element-wise passes over the cells
// (vector code), the backward solve two serial sweeps whose each cell waits
// on the last (some 20 cycles a cell against some 2): up to 8 steps are the
// cheaper.
constexpr int kMostDiffusionSteps = 8;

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
  // Whether diffusion and loss are explicit in this run.
  bool explicitDiffusion() const { return explicit_; }
  // The lowest and highest cell temperature now (NaN where a cell is not a
  // number).
  std::pair<double, double> range() const;
  // The span the cells must stay in, °C (none by default), and whether any
  // cell left it (or turned non-finite) at the last step.
  void setSpan(double lo, double hi) {
    spanLo_ = lo;
    spanHi_ = hi;
  }
  bool leftSpan() const { return leftSpan_; }

  // What a step changes (after beginRow), kept to take the step again from
  // where it began, with another flow in the same directions.
  struct Saved {
    std::vector<double> energy, temp, capacity, erosion;
    double clock = 0, factoredStep = 0, explicitStep = 0;
    int untilRefactor = 0, untilExplicitRefactor = 0;
  };
  void save(Saved& s) const;
  void restore(const Saved& s);

 private:
  void placeInflows(const ScheduleRow& r);
  double placeFaceFlows(const ScheduleRow& r);
  void advect(double h, int64_t substeps, const ScheduleRow& r, StepFlows& out);
  void portTerms(const double* e, double h, const ScheduleRow& r, double* ports, double& in,
                 double& out, double& volume) const;
  void mixInletZones(double h, const ScheduleRow& r);
  double penetration(size_t p, double q, const ScheduleRow& r) const;
  double heldPerKelvin(bool atTop, double tin, size_t p) const;
  // Mixes the zone; the temperature of its mixture.
  double mixZone(bool atTop, double cells);
  void diffuseAndLose(double h, StepFlows& out);
  void temperaturesFromEnergy();
  void removeInversions();
  InletMixing mixingOf(size_t p) const;

  const Operation& op_;
  int n_;
  double dz_, area_, cellVolume_;
  const WaterTable& water_;
  double ambientEnergy_;  // e of the ambient temperature
  double alpha_;          // m²/s
  bool explicit_ = true;
  int explicitSteps_ = 1;  // the explicit diffusion's steps a model step; 0 backward
  LineVector energy_, temp_, capacity_;  // capacity_: ρ c of each cell now
  DegreeCache degrees_;                           // each cell's degree, for the inverse
  std::vector<double> lossConductance_;           // W/K of each cell to the surroundings
  bool losing_ = false;                           // any of them is not 0
  std::vector<int> portCell_;
  // For a port between the ends: the cells just above and below its height
  // (the same cell where it stands inside one).
  std::vector<std::pair<int, int>> portBracket_;
  std::vector<double> portFlowStart_;  // s of the port's flow in its direction; < 0 none
  std::vector<int> portDirection_;     // +1 entering, -1 leaving, 0 none, at the last row
  // rho0 and |rho0 - rho_in| where the port's inflow began (g/cm³).
  std::vector<std::pair<double, double>> portStartDensity_;
  // m the penetrating zone has eroded beyond the jet's reach since the
  // port's flow began.
  std::vector<double> portErosion_;
  // °C of the water at the far end of the tank when the port's inflow
  // began: the span its buoyancy is taken linear over.
  std::vector<double> portStartFar_;
  std::vector<int> entryCell_;       // where each port's inflow enters in this step
  std::vector<double> inletEnergy_;  // J/m³ of each port's inflow in this step
  std::vector<double> inletTemp_;    // °C it was worked out from (NaN: none yet)
  double clock_ = 0;                 // s since the start
  double spanLo_ = -std::numeric_limits<double>::infinity();
  double spanHi_ = std::numeric_limits<double>::infinity();
  bool leftSpan_ = false;
  mutable std::vector<size_t> lastOutlets_, lastInlets_;
  // Scratch of a step, kept to spare the allocations.
  std::vector<double> faceFlow_, source_;
  LineVector stage_;
  std::vector<double> ports_;
  // The faces' fluxes, face k at flux_[k]: placed so that face 2, where
  // the advection's inner faces' pass begins, starts a cache line (the
  // explicit diffusion's, from face 1, a place further on).
  LineVector faceFluxStore_;
  double* flux_ = nullptr;
  LineVector lost_;
  // The explicit diffusion's: the padded temperatures (two, by turns), each
  // face's h g and each cell's 1 / (ρ c).
  LineVector diffusionTemp_, diffusionSpare_;
  std::vector<double> diffusionFace_, diffusionPerCapacity_;
  // The face flows' row flows and entry cells, and their fastest flow.
  bool placedFlows_ = false;
  std::vector<double> placedFlow_;
  std::vector<int> placedEntry_;
  double fastestFlow_ = 0;
  bool uniformFlow_ = false;  // every face's flow the same
  // The cells the ports' water enters or leaves in this step, and their
  // energies at a stage's start.
  std::vector<int> portCells_;
  std::vector<double> portEnergy_;
  // The backward solve's elimination: the step and rho c V / h it was made
  // with, the steps before it is made again.
  double factoredStep_ = 0;
  int untilRefactor_ = 0;
  // The same for the explicit steps' factors (apart: a run may take both).
  double explicitStep_ = 0;
  int untilExplicitRefactor_ = 0;
  std::vector<double> factoredCapacity_;
  std::vector<double> conductance_, multiplier_, inverse_, coupling_, rhs_, solved_;
  std::vector<int> blockStart_;
  std::vector<double> blockEnergy_, blockDensity_;
};

}  // namespace tssim::operation

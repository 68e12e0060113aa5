#include "operate/column.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "case/derivation.h"
#include "model/clones.h"
#include "model/mixing_zone.h"
#include "operate/water_energy.h"

namespace tssim::operation {
namespace {

constexpr double kSecondsPerHour = 3600.0;
constexpr double kGravity = 9.8;  // m/s², the seed's own
constexpr double kCourant = 0.5;  // the explicit TVD step's limit

}  // namespace

// One of Jacobi's sweeps over the interior cells 1..n-2: each element
// alone, so that any vector width gives the same bits; built for the
// widest the processor has (model/clones.h).
TSSIM_CLONES void jacobiSweep(const double* rhs, const double* g, const double* x,
                              const double* inverse, double* next, size_t n) {
  for (size_t k = 1; k + 1 < n; ++k) {
    next[k] = ((rhs[k] + g[k - 1] * x[k - 1]) + g[k] * x[k + 1]) * inverse[k];
  }
}

Column::Column(const Operation& op)
    : op_(op),
      n_(op.tank.nodes),
      dz_(op.tank.depth / op.tank.nodes),
      area_(op.tank.volume / op.tank.depth),
      cellVolume_(op.tank.volume / op.tank.nodes),
      water_(WaterTable::get()),
      ambientEnergy_(absoluteEnergy(op.tank.ambientTemp)),
      alpha_(op.tank.diffusivity / kSecondsPerHour),
      energy_(static_cast<size_t>(n_)),
      temp_(static_cast<size_t>(n_)),
      lossConductance_(static_cast<size_t>(n_)),
      portCell_(op.ports.size()),
      portFlowStart_(op.ports.size(), -1.0),
      portDirection_(op.ports.size(), 0),
      portStartDensity_(op.ports.size()),
      entryCell_(op.ports.size()),
      faceFlow_(static_cast<size_t>(n_) + 1),
      faceEnergy_(static_cast<size_t>(n_) + 1),
      source_(static_cast<size_t>(n_)),
      current_(static_cast<size_t>(n_)),
      capacity_(static_cast<size_t>(n_)),
      conductance_(static_cast<size_t>(n_)),
      multiplier_(static_cast<size_t>(n_)),
      inverse_(static_cast<size_t>(n_)),
      diagonalInverse_(static_cast<size_t>(n_)),
      jacobi_(static_cast<size_t>(n_)),
      lower_(static_cast<size_t>(n_)),
      rhs_(static_cast<size_t>(n_)),
      solved_(static_cast<size_t>(n_)),
      blockStart_(static_cast<size_t>(n_)),
      blockEnergy_(static_cast<size_t>(n_)) {
  const OperationTank& t = op.tank;
  // A cylinder: its diameter from the cross-section.
  const double diameter = std::sqrt(4.0 * area_ / std::numbers::pi);
  for (int j = 0; j < n_; ++j) {
    const auto k = static_cast<size_t>(j);
    const double initial = t.initialProfile.empty() ? t.initialTemp : t.initialProfile[k];
    energy_[k] = absoluteEnergy(initial);
    temp_[k] = initial;
    current_[k] = water_.rhoC(initial);
    lossConductance_[k] = t.sideLoss * std::numbers::pi * diameter * dz_;
  }
  lossConductance_.front() += t.topLoss * area_;
  lossConductance_.back() += t.bottomLoss * area_;
  losing_ = std::any_of(lossConductance_.begin(), lossConductance_.end(),
                        [](double g) { return g != 0; });
  size_t top = 0, bottom = 0;
  for (size_t p = 0; p < op.ports.size(); ++p) {
    const double fromTop = (t.depth - op.ports[p].height) / dz_;
    portCell_[p] = std::clamp(static_cast<int>(std::floor(fromTop)), 0, n_ - 1);
    if (op.ports[p].height > op.ports[top].height) top = p;
    if (op.ports[p].height < op.ports[bottom].height) bottom = p;
  }
  lastOutlets_ = {bottom};
  lastInlets_ = {top};
  removeInversions();
}

double Column::energyAboveAmbient() const {
  double sum = 0;
  for (double e : energy_) sum += e - ambientEnergy_;
  return sum * cellVolume_;
}

double Column::lossWatts() const {
  double sum = 0;
  for (int j = 0; j < n_; ++j) {
    const auto k = static_cast<size_t>(j);
    sum += lossConductance_[k] * (temp_[k] - op_.tank.ambientTemp);
  }
  return sum;
}

double Column::outletTemperature(const ScheduleRow& r) const {
  double flow = 0, sum = 0;
  for (size_t p = 0; p < r.flow.size(); ++p) {
    if (r.flow[p] >= 0) continue;
    // The ports water leaves by now are the last outlets from here on
    // (kept in place: this is asked every step of a period with a limit).
    if (flow == 0) lastOutlets_.clear();
    flow -= r.flow[p];
    sum -= r.flow[p] * temp_[static_cast<size_t>(portCell_[p])];
    lastOutlets_.push_back(p);
  }
  if (flow > 0) return sum / flow;
  double t = 0;
  for (size_t p : lastOutlets_) t += temp_[static_cast<size_t>(portCell_[p])];
  return t / static_cast<double>(lastOutlets_.size());
}

double Column::inletTemperature(const ScheduleRow& r) const {
  double flow = 0, sum = 0;
  for (size_t p = 0; p < r.flow.size(); ++p) {
    if (r.flow[p] <= 0) continue;
    flow += r.flow[p];
    sum += r.flow[p] * r.inletTemp[p];
  }
  if (flow > 0) return sum / flow;
  // None enters: the temperature of the port that last took water in.
  return temp_[static_cast<size_t>(portCell_[lastInlets_.front()])];
}

void Column::beginRow(const ScheduleRow& r) {
  bool any = false;
  for (size_t p = 0; p < r.flow.size(); ++p) {
    const int direction = r.flow[p] > 0 ? 1 : r.flow[p] < 0 ? -1 : 0;
    // The zone's Archimedes number is the flow's at its start: the entering
    // water against the water it met at the port then (as the seed's is
    // against the tank's initial water), its clock the time since then.
    if (direction != portDirection_[p]) {
      portFlowStart_[p] = direction > 0 ? clock_ : -1.0;
      portDirection_[p] = direction;
      if (direction > 0) {
        const double rho0 = detail::waterDensity(temp_[static_cast<size_t>(portCell_[p])]);
        const double rhoIn = detail::waterDensity(r.inletTemp[p]);
        portStartDensity_[p] = {rho0, std::fabs(rho0 - rhoIn)};
      }
    }
    if (direction > 0 && !any) {
      any = true;
      lastInlets_.clear();
    }
    if (direction > 0) lastInlets_.push_back(p);
  }
}

StepFlows Column::step(double h, const ScheduleRow& r) {
  StepFlows out;
  bool flowing = false;
  double fastest = 0;  // m³/s through a face or a port's cell
  std::fill(source_.begin(), source_.end(), 0.0);
  for (size_t p = 0; p < r.flow.size(); ++p) {
    entryCell_[p] = portCell_[p];
    if (r.flow[p] == 0) continue;
    flowing = true;
    const double q = r.flow[p] / kSecondsPerHour;
    // Water let in between the ends finds its level: it rises past water
    // denser than itself, or sinks past lighter (at an end it enters the
    // end's cell, and buoyancy mixes what it leaves unstable).
    const OperationPort& port = op_.ports[p];
    if (q > 0 && port.height > dz_ / 2 && port.height < op_.tank.depth - dz_ / 2) {
      const double entering = detail::waterDensity(r.inletTemp[p]);
      int& c = entryCell_[p];
      const auto density = [&](int j) {
        return detail::waterDensity(temp_[static_cast<size_t>(j)]);
      };
      while (c > 0 && entering < density(c - 1)) --c;
      while (c + 1 < n_ && entering > density(c + 1)) ++c;
    }
    source_[static_cast<size_t>(entryCell_[p])] += q;
    fastest = std::max(fastest, std::fabs(q));
  }
  if (flowing) {
    // The flow down through face k (between cells k-1 and k) is what
    // entered above it less what left above it.
    double through = 0;
    faceFlow_[0] = 0;
    for (int k = 1; k < n_; ++k) {
      through += source_[static_cast<size_t>(k - 1)];
      faceFlow_[static_cast<size_t>(k)] = through;
      fastest = std::max(fastest, std::fabs(through));
    }
    faceFlow_[static_cast<size_t>(n_)] = 0;
    const double courant = h * fastest / cellVolume_;
    out.substeps = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(courant / kCourant)));
  }
  const double hs = h / static_cast<double>(out.substeps);
  // Split: diffusion and loss from the temperatures the step begins with,
  // then the water's moves, then the temperatures of the energies.
  for (int64_t s = 0; s < out.substeps; ++s) {
    diffuseAndLose(hs, out);
    if (flowing) {
      advect(hs, r, out);
      if (op_.inletMixing) mixInletZones(hs, r);
    }
    temperaturesFromEnergy(0, n_ - 1);
    removeInversions();
    clock_ += hs;
  }
  return out;
}

void Column::advect(double h, const ScheduleRow& r, StepFlows& out) {
  // Each face's energy: the upwind cell's, with van Leer's correction
  // toward the downwind one where the upwind gradient and the face's agree
  // (first order next to an end, where there is no cell beyond the upwind).
  const auto e = [&](int j) { return energy_[static_cast<size_t>(j)]; };
  for (int k = 1; k < n_; ++k) {
    const double f = faceFlow_[static_cast<size_t>(k)];
    if (f == 0) continue;
    const int up = f > 0 ? k - 1 : k, down = f > 0 ? k : k - 1, beyond = f > 0 ? k - 2 : k + 1;
    double face = e(up);
    // van Leer's correction psi(r) (down - up) / 2 with r = a / b, a the
    // upwind gradient and b the face's: a b / (a + b) where they agree in
    // sign, else 0 (one division, not two).
    if (beyond >= 0 && beyond < n_) {
      const double a = e(up) - e(beyond), b = e(down) - e(up);
      if (a * b > 0) face += a * b / (a + b);
    }
    faceEnergy_[static_cast<size_t>(k)] = face;
  }
  // What crosses each face, in and out through the ports: every cell's
  // change from the energies before the step.
  std::vector<double>& change = solved_;
  std::fill(change.begin(), change.end(), 0.0);
  for (int k = 1; k < n_; ++k) {
    const double f = faceFlow_[static_cast<size_t>(k)];
    if (f == 0) continue;
    const double moved = h * f * faceEnergy_[static_cast<size_t>(k)];
    change[static_cast<size_t>(k - 1)] -= moved;
    change[static_cast<size_t>(k)] += moved;
  }
  for (size_t p = 0; p < r.flow.size(); ++p) {
    if (r.flow[p] == 0) continue;
    const double q = std::fabs(r.flow[p]) / kSecondsPerHour;
    const auto cell = static_cast<size_t>(r.flow[p] > 0 ? entryCell_[p] : portCell_[p]);
    if (r.flow[p] > 0) {
      const double entering = absoluteEnergy(r.inletTemp[p]);
      change[cell] += h * q * entering;
      out.energyIn += h * q * (entering - ambientEnergy_);
      out.volumeIn += h * q;
    } else {
      change[cell] -= h * q * energy_[cell];
      out.energyOut += h * q * (energy_[cell] - ambientEnergy_);
    }
  }
  const double perCell = 1.0 / cellVolume_;
  for (int j = 0; j < n_; ++j) {
    const auto k = static_cast<size_t>(j);
    energy_[k] += change[k] * perCell;
  }
}

void Column::mixInletZones(double h, const ScheduleRow& r) {
  const double depth = op_.tank.depth;
  for (size_t p = 0; p < r.flow.size(); ++p) {
    if (r.flow[p] <= 0 || portFlowStart_[p] < 0) continue;
    const OperationPort& port = op_.ports[p];
    const bool atTop = port.height >= depth - dz_ / 2, atBottom = port.height <= dz_ / 2;
    if (!atTop && !atBottom) continue;  // between the ends: buoyancy alone
    // The seed's correlation: f = Ar^e c / L + 0.4 tau, tau the time since
    // the flow began in turnovers, Ar = d g drho / rho0 / u^2.
    const double q = r.flow[p] / kSecondsPerHour;
    const double d = port.size;
    const double u = port.shape == PortShape::kPipe ? q * 4.0 / (std::numbers::pi * d * d)
                                                    : q / (d * port.weirWidth);
    const auto [rho0, deltaRho] = portStartDensity_[p];
    const double tau = (clock_ + h - portFlowStart_[p]) * q / op_.tank.volume;
    double start = 0;  // no density difference at the start: the growth alone
    if (deltaRho > 0) {
      const double ar = d * kGravity * deltaRho / rho0 / u / u;
      start =
          model::zoneDepthAtStart(model::mixingCorrelation(port.shape == PortShape::kPipe ? 0 : 1),
                                  static_cast<float>(ar), static_cast<float>(depth / d));
    }
    const int m = model::zoneNodeCount(n_, static_cast<float>(start + 0.4 * tau));
    if (m < 2) continue;
    const int first = atTop ? 0 : n_ - m;
    double sum = 0;
    for (int j = first; j < first + m; ++j) sum += energy_[static_cast<size_t>(j)];
    const double mean = sum / m;
    for (int j = first; j < first + m; ++j) energy_[static_cast<size_t>(j)] = mean;
  }
}

void Column::diffuseAndLose(double h, StepFlows& out) {
  const double ambient = op_.tank.ambientTemp;
  if (alpha_ == 0 && !losing_) return;
  // Backward Euler in the temperatures:
  //   C_j (T'_j - T_j) / h = g_(j-1) (T'_(j-1) - T'_j) + g_j (T'_(j+1) - T'_j) - U_j (T'_j - Ta),
  // C_j = rho c V of cell j, g_j = alpha rho c A / dz of face j|j+1. The
  // matrix is factored again only when the step changes or a cell's rho c
  // has moved by 1e-3 of itself since (some three degrees): the heat
  // is kept whatever rho c the solve took (the energy moves by the fluxes
  // of its temperatures), and the rates differ by less than that share.
  bool refactor = h != factoredStep_;
  for (int j = 0; j < n_; ++j) {
    const auto k = static_cast<size_t>(j);
    refactor = refactor || std::fabs(current_[k] - capacity_[k]) > 1e-3 * capacity_[k];
  }
  const double share = cellVolume_ / h;
  if (refactor) {
    factoredStep_ = h;
    capacity_ = current_;
    const double conductance = alpha_ / 2 * area_ / dz_;
    for (int j = 0; j + 1 < n_; ++j) {
      const auto k = static_cast<size_t>(j);
      conductance_[k] = conductance * (capacity_[k] + capacity_[k + 1]);
    }
    conductance_[static_cast<size_t>(n_ - 1)] = 0;
  }
  if (refactor) {
    // How strongly the diagonal dominates: Jacobi's sweeps shrink the error
    // by this factor each, so where it is small (the usual effective
    // diffusivities at a minute's step: some 0.01) a fixed count of sweeps,
    // each free of the elimination's chain, solves to rounding: the error
    // starts at the step's own change of temperature (a millikelvin or
    // less) and ends 1e-11 of it.
    double dominance = 0;
    for (int j = 0; j < n_; ++j) {
      const auto k = static_cast<size_t>(j);
      const double neighbours = (j > 0 ? conductance_[k - 1] : 0) + conductance_[k];
      diagonalInverse_[k] = 1.0 / (capacity_[k] * share + neighbours + lossConductance_[k]);
      dominance = std::max(dominance, neighbours * diagonalInverse_[k]);
    }
    sweeps_ = 0;
    if (dominance < 0.05) {
      double left = 1;
      do {
        left *= dominance;
        ++sweeps_;
      } while (left > 1e-11 && sweeps_ < 20);
    }
  }
  if (sweeps_ > 0) {
    // Jacobi from the temperatures the step begins with.
    std::vector<double>& next = jacobi_;
    for (int j = 0; j < n_; ++j) {
      const auto k = static_cast<size_t>(j);
      rhs_[k] = capacity_[k] * share * temp_[k] + lossConductance_[k] * ambient;
      solved_[k] = temp_[k];
    }
    const size_t n = static_cast<size_t>(n_);
    for (int sweep = 0; sweep < sweeps_; ++sweep) {
      const double* x = solved_.data();
      const double* g = conductance_.data();
      // The ends, then the interior without a test, which vectorises.
      next[0] = (rhs_[0] + g[0] * x[1]) * diagonalInverse_[0];
      next[n - 1] = (rhs_[n - 1] + g[n - 2] * x[n - 2]) * diagonalInverse_[n - 1];
      jacobiSweep(rhs_.data(), g, x, diagonalInverse_.data(), next.data(), n);
      solved_.swap(next);
    }
  } else {
    // Otherwise the Thomas algorithm (the matrix is diagonally dominant): the
    // elimination (its multipliers and pivots' reciprocals, when the matrix
    // is new) and the right-hand side's forward pass in one sweep...
    double above = 0, previous = 0;
    for (int j = 0; j < n_; ++j) {
      const auto k = static_cast<size_t>(j);
      const double c = capacity_[k] * share;
      if (refactor) {
        double pivot = c + above + conductance_[k] + lossConductance_[k];
        if (j > 0) {
          multiplier_[k] = -above * inverse_[k - 1];
          pivot += multiplier_[k] * above;
        }
        inverse_[k] = 1.0 / pivot;
      }
      double r = c * temp_[k] + lossConductance_[k] * ambient;
      if (j > 0) r -= multiplier_[k] * previous;
      rhs_[k] = r;
      previous = r;
      above = conductance_[k];
    }
    const auto last = static_cast<size_t>(n_ - 1);
    solved_[last] = rhs_[last] * inverse_[last];
    for (int j = n_ - 2; j >= 0; --j) {
      const auto k = static_cast<size_t>(j);
      solved_[k] = (rhs_[k] + conductance_[k] * solved_[k + 1]) * inverse_[k];
    }
  }
  // Each cell's energy moves by the fluxes of the solved temperatures: each
  // leaves one cell and enters the next, or leaves for the surroundings.
  double loss = 0;  // summed here, not in `out` (which a store might alias)
  const double perCell = 1.0 / cellVolume_;
  const auto settle = [&](int j) {
    const auto k = static_cast<size_t>(j);
    double joules = 0;
    if (j > 0) joules += h * conductance_[k - 1] * (solved_[k - 1] - solved_[k]);
    if (j + 1 < n_) joules -= h * conductance_[k] * (solved_[k] - solved_[k + 1]);
    const double lost = h * lossConductance_[k] * (solved_[k] - ambient);
    loss += lost;
    energy_[k] += (joules - lost) * perCell;
  };
  for (int j = 0; j < n_; ++j) settle(j);
  out.loss += loss;
}

void Column::temperaturesFromEnergy(int first, int last) {
  for (int j = first; j <= last; ++j) {
    const auto k = static_cast<size_t>(j);
    temp_[k] = water_.temperatureNear(energy_[k], temp_[k], current_[k]);
  }
}

void Column::removeInversions() {
  // Warmer above colder everywhere, and no water at or below 4 °C (where
  // the density turns): stable, nothing to look at.
  bool stable = temp_.back() > 4.0;
  for (int j = 0; stable && j + 1 < n_; ++j) {
    stable = temp_[static_cast<size_t>(j)] >= temp_[static_cast<size_t>(j + 1)];
  }
  if (stable) return;
  // Blocks of cells, from the top down, each mixed; a block denser than the
  // one below it sinks into it (they mix), until none is: pool-adjacent
  // violators, one pass. Heat is kept: a block's energy is the sum of its
  // cells'.
  int blocks = 0;
  std::vector<int>& start = blockStart_;
  std::vector<double>& sum = blockEnergy_;
  std::vector<double>& density = lower_;  // of each block, reused
  for (int j = 0; j < n_; ++j) {
    const auto k = static_cast<size_t>(j);
    start[static_cast<size_t>(blocks)] = j;
    sum[static_cast<size_t>(blocks)] = energy_[k];
    density[static_cast<size_t>(blocks)] = detail::waterDensity(temp_[k]);
    ++blocks;
    while (blocks >= 2 &&
           density[static_cast<size_t>(blocks - 2)] > density[static_cast<size_t>(blocks - 1)]) {
      const auto a = static_cast<size_t>(blocks - 2), b = static_cast<size_t>(blocks - 1);
      sum[a] += sum[b];
      const int cells = j + 1 - start[a];  // block b, merged in, ended at j
      density[a] = detail::waterDensity(temperatureOf(sum[a] / cells));
      --blocks;
    }
  }
  if (blocks == n_) return;  // stable already
  for (int b = 0; b < blocks; ++b) {
    const int first = start[static_cast<size_t>(b)];
    const int end = b + 1 < blocks ? start[static_cast<size_t>(b + 1)] : n_;
    if (end - first == 1) continue;
    const double mean = sum[static_cast<size_t>(b)] / (end - first);
    for (int j = first; j < end; ++j) energy_[static_cast<size_t>(j)] = mean;
    temperaturesFromEnergy(first, end - 1);
  }
}

}  // namespace tssim::operation

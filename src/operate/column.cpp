#include "operate/column.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "case/derivation.h"
#include "model/clones.h"
#include "model/mixing_zone.h"
#include "operate/water_energy.h"

namespace tssim::operation {
namespace {

constexpr double kSecondsPerHour = 3600.0;
constexpr double kGravity = 9.8;  // m/s², the seed's own
// The TVD step's Courant limit: a limited face value (psi at most 2, and
// at most 2 r) keeps a forward Euler step free of new extremes to a Courant
// number of 1/2, and the two-stage SSP Runge–Kutta step, a convex sum of
// two such steps, to the same.
constexpr double kCourant = 0.5;
// The penetrating zone's erosion of the interface beyond it, in depths a
// turnover where no step stands at its edge (the entrainment's limit at a
// weak interface): the seed's growth, so
// that at the start of a flow into a uniform tank the zone is the seed's,
// c d Ar^e + 0.4 H tau, and a constant charge keeps the conserving model's
// Qs and Etas (doc/operation.md's table).
constexpr double kErosion = 0.4;

// The mean velocity at a port's opening, m/s, of a flow of q m³/s.
double portVelocity(const OperationPort& port, double q) {
  const double d = port.size;
  return port.shape == PortShape::kPipe ? q * 4.0 / (std::numbers::pi * d * d)
                                        : q / (d * port.weirWidth);
}

// The J each face k (between cells k-1 and k, 1..n-1) lets down in h s: its
// flow (m³/s, down positive) times its energy, the upwind cell's with the
// limited correction toward the downwind one: Roe's superbee limiter, the
// end of Sweby's family psi = max(0, min(beta r, 1), min(r, beta)) at
// beta = 2 (r = a / b, a the upwind gradient and b the face's). The most
// compressive of the TVD limiters: a front without diffusivity stays some
// two or three cells wide, so the outlet passes a limit within a cell's
// passage of the plug's time; a diffusive front it makes slightly thinner
// (doc/operation.md: 2 % at N = 100, 3-4 % at N = 200 for K = 0.01 m²/h).
// With b/2 taken in the correction is max(min(beta a, b), min(a, beta b)) / 2
// where a and b agree in sign (its mirror where both are negative), else 0:
// no division. Next to an end (no cell beyond the upwind) the end cell
// stands for the one beyond: the correction is 0, first order. Each face
// alone, so that every vector width gives the same bits.
inline double faceFlux(double f, double up, double next, double beyond, double h) {
  constexpr double beta = 2.0;
  const double a = up - beyond, b = next - up;
  // Where a and b agree in sign the falling case is the rising one of |a|
  // and |b| with b's sign: the same values, fewer operations.
  const double ma = std::fabs(a), mb = std::fabs(b);
  const double rising = std::max(std::min(beta * ma, mb), std::min(ma, beta * mb));
  const double correction = a * b > 0 ? std::copysign(rising, b) / 2 : 0.0;
  return h * f * (up + correction);
}
// The inner faces 2..n-2 from the column e itself (cells k-2..k+1), the two
// next to the ends with the end cell standing for the one beyond (as if the
// column were padded with a copy of each end cell): no copy of the column.
TSSIM_CLONES void faceFluxes(const double* e, const double* flow, double h, double* flux,
                             size_t n) {
  for (size_t k = 2; k + 1 < n; ++k) {
    const double f = flow[k];
    const bool down = f > 0;
    flux[k] = faceFlux(f, down ? e[k - 1] : e[k], down ? e[k] : e[k - 1],
                       down ? e[k - 2] : e[k + 1], h);
  }
  const auto edge = [&](size_t k, double aboveBeyond, double belowBeyond) {
    const double f = flow[k];
    const bool down = f > 0;
    flux[k] = faceFlux(f, down ? e[k - 1] : e[k], down ? e[k] : e[k - 1],
                       down ? aboveBeyond : belowBeyond, h);
  };
  edge(1, e[0], e[2]);
  edge(n - 1, e[n - 3], e[n - 1]);
}

// The same where every face's flow is f (the ports at the ends): no flow
// read, no choice of side a face.
TSSIM_CLONES void uniformFaceFluxes(const double* e, double f, double h, double* flux, size_t n) {
  if (f > 0) {
    for (size_t k = 2; k + 1 < n; ++k) flux[k] = faceFlux(f, e[k - 1], e[k], e[k - 2], h);
    flux[1] = faceFlux(f, e[0], e[1], e[0], h);
    flux[n - 1] = faceFlux(f, e[n - 2], e[n - 1], e[n - 3], h);
  } else {
    for (size_t k = 2; k + 1 < n; ++k) flux[k] = faceFlux(f, e[k], e[k - 1], e[k + 1], h);
    flux[1] = faceFlux(f, e[1], e[0], e[2], h);
    flux[n - 1] = faceFlux(f, e[n - 1], e[n - 2], e[n - 1], h);
  }
}

// The element-wise passes of Heun's step in its Shu–Osher form (vector
// code), the ports' cells' J added after (Column::advect): its stage e1 =
// e + L(e) / V, L(e) each cell's faces' fluxes' difference; its end e' =
// (e + (e1 + L(e1) / V)) / 2 (no array of the first stage's changes).
TSSIM_CLONES void heunStage(const double* __restrict e, const double* __restrict flux,
                            double perCell, double* __restrict stage, size_t n) {
  for (size_t k = 0; k < n; ++k) stage[k] = e[k] + (flux[k] - flux[k + 1]) * perCell;
}
TSSIM_CLONES void heunEnd(double* __restrict e, const double* __restrict stage,
                          const double* __restrict flux, double perCell, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    e[k] = 0.5 * (e[k] + (stage[k] + (flux[k] - flux[k + 1]) * perCell));
  }
}

// The explicit diffusion and loss of h s: each face's flux g (T_j - T_j+1)
// (its conductance from the mean ρ c of its cells) leaves one cell and
// enters the next; each cell loses U (T - Ta) to the surroundings.
TSSIM_CLONES void forwardDiffusion(const double* t, const double* capacity, const double* wall,
                                   double face, double ambient, double h, double perCell,
                                   double* flux, double* lost, double* energy, size_t n) {
  flux[0] = 0;
  flux[n] = 0;
  for (size_t k = 1; k < n; ++k) {
    flux[k] = h * (face * (capacity[k - 1] + capacity[k])) * (t[k - 1] - t[k]);
  }
  for (size_t k = 0; k < n; ++k) {
    lost[k] = h * wall[k] * (t[k] - ambient);
    energy[k] += ((flux[k] - flux[k + 1]) - lost[k]) * perCell;
  }
}

// m explicit steps of h s each, as forwardDiffusion's, from the temperatures
// `from` (padded: from[0] and from[n+1] stand beyond the ends, where g is 0;
// moved along in `from` and `to` by turns): each step's energy change also
// moves t by itself over the cell's ρ c (`perCapacity` its reciprocal,
// made with g every 64 steps: Column::diffuseAndLose; the fluxes of the next step from those
// temperatures; the energy, which is kept, moves by the fluxes exactly).
// Each cell takes both its faces' fluxes itself (each face's worked out
// alike on both sides, the same bits): one pass a step. The loss over the m
// steps is summed as it is made, in eight parts (cell k's in part k mod 8,
// the cells past the last whole eight in a ninth), each in the order of the
// cells and steps, then added in a fixed order: the same bits whatever the
// vector width.
// Every cell but the ends loses through its share of the side wall alone,
// so each cell's h U is one of three (`hWall`: the top cell's, an inner
// cell's, the bottom cell's), chosen by the cell's place: no array read.
TSSIM_CLONES double forwardDiffusionSteps(double* __restrict from, double* __restrict to,
                                          const double* __restrict g, const double (&hWall)[3],
                                          const double* __restrict perCapacity, double ambient,
                                          double perCell, double* __restrict energy, size_t n,
                                          int m) {
  const double hTop = hWall[0], hSide = hWall[1], hBottom = hWall[2];
  constexpr size_t kParts = 8;
  double part[kParts] = {0, 0, 0, 0, 0, 0, 0, 0};
  double rest = 0;
  const size_t whole = n - n % kParts;
  const auto cell = [&](const double* t, double* next, size_t k) {
    const double above = g[k] * (t[k] - t[k + 1]), below = g[k + 1] * (t[k + 1] - t[k + 2]);
    const double hU = k == 0 ? hTop : k + 1 == n ? hBottom : hSide;
    const double loss = hU * (t[k + 1] - ambient);
    const double change = ((above - below) - loss) * perCell;
    energy[k] += change;
    next[k + 1] = t[k + 1] + change * perCapacity[k];
    return loss;
  };
  for (int s = 0; s < m; ++s) {
    for (size_t k = 0; k < whole; k += kParts) {
      for (size_t j = 0; j < kParts; ++j) part[j] += cell(from, to, k + j);
    }
    for (size_t k = whole; k < n; ++k) rest += cell(from, to, k);
    std::swap(from, to);
  }
  return (((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]))) +
         rest;
}

// The explicit steps' factors for steps of h s: each face's h g and each
// cell's 1 / (ρ c).
TSSIM_CLONES void diffusionFactors(const double* __restrict capacity, double face, double h,
                                   double* __restrict g, double* __restrict perCapacity,
                                   size_t n) {
  g[0] = 0;
  g[n] = 0;
  for (size_t k = 1; k < n; ++k) g[k] = h * (face * (capacity[k - 1] + capacity[k]));
  for (size_t k = 0; k < n; ++k) perCapacity[k] = 1.0 / capacity[k];
}

// The energy moved by the fluxes of the backward step's temperatures x: each
// face's g_k (x_k - x_k+1) leaves one cell and enters the next, each cell
// loses U (x - Ta).
TSSIM_CLONES void settleFluxes(const double* x, const double* g, const double* wall, double ambient,
                               double h, double perCell, double* flux, double* lost, double* energy,
                               size_t n) {
  flux[0] = 0;
  flux[n] = 0;
  for (size_t k = 1; k < n; ++k) flux[k] = h * g[k - 1] * (x[k - 1] - x[k]);
  for (size_t k = 0; k < n; ++k) {
    lost[k] = h * wall[k] * (x[k] - ambient);
    energy[k] += ((flux[k] - flux[k + 1]) - lost[k]) * perCell;
  }
}

// Whether any cell is colder than the one below it (or not a number): every
// pair looked at, no early exit, so that it is vector code.
TSSIM_CLONES bool inverted(const double* t, size_t n) {
  int any = 0;
  for (size_t k = 0; k + 1 < n; ++k) any |= t[k] >= t[k + 1] ? 0 : 1;
  return any != 0;
}

// The sum of x[0..n), in four interleaved parts added at the end: a fixed
// order whatever the vector width.
double sumOf(const double* x, size_t n) {
  double part[4] = {0, 0, 0, 0};
  size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    for (size_t j = 0; j < 4; ++j) part[j] += x[k + j];
  }
  for (; k < n; ++k) part[0] += x[k];
  return (part[0] + part[1]) + (part[2] + part[3]);
}

// Ar^e for the correlation's two exponents, by square roots and Newton's
// iterations alone (each operation rounded as IEEE 754 says, the same bits
// on every machine), to some 1e-15 of itself: e = -1/2 is 1 / sqrt(Ar),
// e = -3/5 that times its fifth root. Quicker by far than a correctly
// rounded pow, which a step would otherwise call.
double archimedesPower(double ar, double e) {
  const double s = 1.0 / std::sqrt(ar);
  if (e == -0.5) return s;
  // The fifth root of s: s = m 2^k with k a multiple of 5 and m in [1/2, 16),
  // m's root from 1.2 by twelve of Newton's steps on y^5 = m (from above
  // after the first, falling to the root).
  int k = 0;
  double m = std::frexp(s, &k);
  const int r = ((k % 5) + 5) % 5;
  m = std::ldexp(m, r);
  k -= r;
  double y = 1.2;
  for (int i = 0; i < 12; ++i) {
    const double y2 = y * y, y4 = y2 * y2;
    y = y - (y4 * y - m) / (5.0 * y4);
  }
  return s * std::ldexp(y, k / 5);
}

// The jet's buoyancy against water at t is taken linear in t between the
// inlet's temperature and the far end's when the flow began (the secant of
// the density over the span the flow works across, a Boussinesq fluid of
// that expansion; fixed for the flow, since a secant that followed the far
// end as the charge reached it would flatten near 4 °C, and a cold charge
// from the bottom would mix more the longer it ran, its mirror less): the
// correlation's Ar is fitted to the step between the entering water and the
// tank's, and a layer between them (the zone's mixture, a diffused edge)
// holds the jet back by its share of that step in temperature. The water's
// own curve would not: near 4 °C, where the density is flat, a 10 °C zone
// over a 5 °C inlet holds it back by a third of what its mirror, 10 °C
// under a 15 °C inlet, does, and a chilled charge from the bottom would mix
// deeper than the same charge of warm water from the top, which the
// correlation (and the conserving model) gives the same figures.
// The density's divided difference (rho(b) - rho(a)) / (b - a), g/cm³ per
// kelvin, of densityOf's polynomial term by term (b^k - a^k = (b - a)
// times the sum of a^i b^(k-1-i)): no cancellation, and at a = b the
// derivative, so that it is continuous in both.
double densitySlope(double a, double b) {
  const double s1 = a + b, s2 = a * a + a * b + b * b;
  const double s3 = s1 * (a * a + b * b);
  return ((6.72307e-5 - 8.87995e-6 * s1) + 8.0389e-8 * s2) - 4.78507e-10 * s3;
}

// The far end's water a flow works across: the mean temperature of the
// tank's last tenth of the depth from that end (its part of a cell by
// volume), not the end cell's alone. Standing with loss through the top or
// the bottom, the end cell takes the heat that the lid or the floor lets in
// and, stable, keeps it: a layer one cell thick whatever the cell, whose
// temperature grows as the cell thins (N doubled, the same heat in half
// the water), so that the start term's Δρ, and with it the zone and the
// figures, would move with N however fine. Its heat over a fixed depth
// does not. A uniform tank's mean is its own water.
double farWater(std::span<const double> t, bool fromTop) {
  const auto n = static_cast<int>(t.size());
  const double cells = std::max(1.0, 0.1 * n);
  const int whole = static_cast<int>(cells);
  const double part = whole < n ? cells - whole : 0.0;
  double sum = 0;
  const auto at = [&](int j) { return t[static_cast<size_t>(fromTop ? j : n - 1 - j)]; };
  for (int j = 0; j < whole && j < n; ++j) sum += at(j);
  if (part > 0) sum += part * at(whole);
  return sum / (std::min(whole, n) + part);
}

}  // namespace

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
      capacity_(static_cast<size_t>(n_)),
      lossConductance_(static_cast<size_t>(n_)),
      portCell_(op.ports.size()),
      portBracket_(op.ports.size()),
      portFlowStart_(op.ports.size(), -1.0),
      portDirection_(op.ports.size(), 0),
      portStartDensity_(op.ports.size()),
      portErosion_(op.ports.size(), 0.0),
      portStartFar_(op.ports.size(), 0.0),
      entryCell_(op.ports.size()),
      inletEnergy_(op.ports.size()),
      faceFlow_(static_cast<size_t>(n_) + 1),
      source_(static_cast<size_t>(n_)),
      stage_(static_cast<size_t>(n_)),
      ports_(static_cast<size_t>(n_), 0.0),
      faceFluxStore_(static_cast<size_t>(n_) + 8),
      lost_(static_cast<size_t>(n_)),
      factoredCapacity_(static_cast<size_t>(n_)),
      conductance_(static_cast<size_t>(n_)),
      multiplier_(static_cast<size_t>(n_)),
      inverse_(static_cast<size_t>(n_)),
      coupling_(static_cast<size_t>(n_)),
      rhs_(static_cast<size_t>(n_)),
      solved_(static_cast<size_t>(n_)),
      blockStart_(static_cast<size_t>(n_)),
      blockEnergy_(static_cast<size_t>(n_)),
      blockDensity_(static_cast<size_t>(n_)) {
  degrees_.resize(static_cast<size_t>(n_));
  flux_ = faceFluxStore_.data() + 6;
  portEnergy_.resize(op.ports.size());
  inletTemp_.assign(op.ports.size(), std::numeric_limits<double>::quiet_NaN());
  const OperationTank& t = op.tank;
  // A cylinder: its diameter from the cross-section.
  const double diameter = std::sqrt(4.0 * area_ / std::numbers::pi);
  for (int j = 0; j < n_; ++j) {
    const auto k = static_cast<size_t>(j);
    const double initial = t.initialProfile.empty() ? t.initialTemp : t.initialProfile[k];
    energy_[k] = absoluteEnergy(initial);
    lossConductance_[k] = t.sideLoss * std::numbers::pi * diameter * dz_;
  }
  lossConductance_.front() += t.topLoss * area_;
  lossConductance_.back() += t.bottomLoss * area_;
  losing_ = std::any_of(lossConductance_.begin(), lossConductance_.end(),
                        [](double g) { return g != 0; });
  // Explicit or backward: the step's number against the least ρ c water has
  // from -20 to 120 °C, so that no temperature the run may reach moves it.
  double leastRhoC = water_.rhoC(WaterTable::kLow);
  for (int d = WaterTable::kLow; d <= WaterTable::kHigh; ++d) {
    leastRhoC = std::min(leastRhoC, water_.rhoC(d));
  }
  double lossNumber = 0;
  for (double g : lossConductance_)
    lossNumber = std::max(lossNumber, g / (leastRhoC * cellVolume_));
  const double number = (2 * alpha_ / (dz_ * dz_) + lossNumber) * op.stepSeconds;
  // Explicit in m equal steps where m of them are cheaper than the
  // backward solve's two serial sweeps (at most kMostDiffusionSteps).
  const double steps = std::ceil(number / kExplicitDiffusionLimit);
  explicitSteps_ = number <= kExplicitDiffusionLimit ? 1
                   : steps <= kMostDiffusionSteps    ? static_cast<int>(steps)
                                                     : 0;
  explicit_ = explicitSteps_ > 0;
  if (explicitSteps_ > 1) {
    // (Each padded so that cell 0, at [1], starts a cache line.)
    diffusionTemp_.assign(static_cast<size_t>(n_) + 9, 0.0);
    diffusionSpare_.assign(static_cast<size_t>(n_) + 9, 0.0);
    diffusionFace_.resize(static_cast<size_t>(n_) + 1);
    diffusionPerCapacity_.resize(static_cast<size_t>(n_));
  }
  size_t top = 0, bottom = 0;
  for (size_t p = 0; p < op.ports.size(); ++p) {
    const double fromTop = (t.depth - op.ports[p].height) / dz_;
    portCell_[p] = std::clamp(static_cast<int>(std::floor(fromTop)), 0, n_ - 1);
    // At a face (to rounding) the port has a cell above and one below.
    const double face = std::round(fromTop);
    if (std::fabs(fromTop - face) <= 1e-9 * std::max(1.0, fromTop) && face >= 1 && face < n_) {
      portBracket_[p] = {static_cast<int>(face) - 1, static_cast<int>(face)};
    } else {
      portBracket_[p] = {portCell_[p], portCell_[p]};
    }
    if (op.ports[p].height > op.ports[top].height) top = p;
    if (op.ports[p].height < op.ports[bottom].height) bottom = p;
  }
  lastOutlets_ = {bottom};
  lastInlets_ = {top};
  temperaturesFromEnergy();
  removeInversions();
}

double Column::heldPerKelvin(bool atTop, double tin, size_t p) const {
  const double slope = densitySlope(tin, portStartFar_[p]);
  return atTop ? slope : -slope;
}

InletMixing Column::mixingOf(size_t p) const {
  if (!op_.inletMixing) return InletMixing::kNone;
  if (p < op_.portMixing.size() && op_.portMixing[p]) return *op_.portMixing[p];
  return op_.mixing;
}

double Column::energyAboveAmbient() const {
  double sum = 0;
  for (double e : energy_) sum += e - ambientEnergy_;
  return sum * cellVolume_;
}

void Column::save(Saved& s) const {
  s.energy.assign(energy_.begin(), energy_.end());
  s.temp.assign(temp_.begin(), temp_.end());
  s.capacity.assign(capacity_.begin(), capacity_.end());
  s.erosion.assign(portErosion_.begin(), portErosion_.end());
  s.clock = clock_;
  s.factoredStep = factoredStep_;
  s.untilRefactor = untilRefactor_;
  s.explicitStep = explicitStep_;
  s.untilExplicitRefactor = untilExplicitRefactor_;
}

// The backward solve's elimination and the explicit steps' factors are made
// again where the step made them, from the same heat capacities: the same
// bits.
void Column::restore(const Saved& s) {
  std::copy(s.energy.begin(), s.energy.end(), energy_.begin());
  std::copy(s.temp.begin(), s.temp.end(), temp_.begin());
  std::copy(s.capacity.begin(), s.capacity.end(), capacity_.begin());
  std::copy(s.erosion.begin(), s.erosion.end(), portErosion_.begin());
  clock_ = s.clock;
  factoredStep_ = s.factoredStep;
  untilRefactor_ = s.untilRefactor;
  explicitStep_ = s.explicitStep;
  untilExplicitRefactor_ = s.untilExplicitRefactor;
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
    // The growing zone's Archimedes number is the flow's at its start: the
    // entering water against the water it met at the port then (as the
    // seed's is against the tank's initial water), its clock the time since.
    if (direction != portDirection_[p]) {
      portFlowStart_[p] = direction > 0 ? clock_ : -1.0;
      portErosion_[p] = 0;
      portDirection_[p] = direction;
      if (direction > 0) {
        const bool atTop = op_.ports[p].height >= op_.tank.depth - dz_ / 2;
        portStartFar_[p] = farWater(temp_, !atTop);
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

void Column::placeInflows(const ScheduleRow& r) {
  const auto density = [&](int j) { return densityOf(temp_[static_cast<size_t>(j)]); };
  for (size_t p = 0; p < r.flow.size(); ++p) {
    entryCell_[p] = portCell_[p];
    if (r.flow[p] == 0) continue;
    const double q = r.flow[p] / kSecondsPerHour;
    // Water let in between the ends finds its level: it rises past water
    // denser than itself, or sinks past lighter, and joins the layer whose
    // density is nearest its own; at its own level it joins the nearer in
    // density of the cells just above and below the port. So no cell it
    // does not reach is warmed or cooled. (At an end it enters the end's
    // cell, and buoyancy mixes what it leaves unstable.)
    const OperationPort& port = op_.ports[p];
    if (q > 0 && port.height > dz_ / 2 && port.height < op_.tank.depth - dz_ / 2) {
      const double in = densityOf(r.inletTemp[p]);
      const auto [above, below] = portBracket_[p];
      int c = above;
      if (in < density(above)) {
        while (c > 0 && density(c - 1) > in) --c;
        if (c > 0 && in - density(c - 1) < density(c) - in) --c;
      } else if (in > density(below)) {
        c = below;
        while (c + 1 < n_ && density(c + 1) < in) ++c;
        if (c + 1 < n_ && density(c + 1) - in < in - density(c)) ++c;
      } else {
        c = in - density(above) <= density(below) - in ? above : below;
      }
      entryCell_[p] = c;
    }
  }
}

// The flow down through each face k (between cells k-1 and k), what entered
// above it less what left above it, and the fastest flow through a face or
// a port's cell, m³/s (with whether every face's is the same, and the cells
// the ports' water enters or leaves): made again only where the row's flows
// or the cells they enter differ from the step before's.
double Column::placeFaceFlows(const ScheduleRow& r) {
  if (placedFlows_ && r.flow == placedFlow_ && entryCell_ == placedEntry_) return fastestFlow_;
  placedFlows_ = true;
  placedFlow_ = r.flow;
  placedEntry_ = entryCell_;
  std::fill(source_.begin(), source_.end(), 0.0);
  for (size_t p = 0; p < r.flow.size(); ++p) {
    if (r.flow[p] != 0) source_[static_cast<size_t>(entryCell_[p])] += r.flow[p] / kSecondsPerHour;
  }
  double fastest = 0;
  for (size_t p = 0; p < r.flow.size(); ++p) {
    fastest = std::max(fastest, std::fabs(r.flow[p]) / kSecondsPerHour);
  }
  double through = 0;
  faceFlow_[0] = 0;
  for (int k = 1; k < n_; ++k) {
    const auto j = static_cast<size_t>(k);
    through += source_[j - 1];  // what entered there less what left
    faceFlow_[j] = through;
    fastest = std::max(fastest, std::fabs(through));
  }
  faceFlow_[static_cast<size_t>(n_)] = 0;
  fastestFlow_ = fastest;
  // The cells a port's water enters or leaves (each once).
  portCells_.clear();
  for (size_t p = 0; p < r.flow.size(); ++p) {
    if (r.flow[p] == 0) continue;
    const int cell = r.flow[p] > 0 ? entryCell_[p] : portCell_[p];
    if (std::find(portCells_.begin(), portCells_.end(), cell) == portCells_.end()) {
      portCells_.push_back(cell);
    }
  }
  uniformFlow_ = std::all_of(faceFlow_.begin() + 2, faceFlow_.end() - 1,
                             [&](double f) { return f == faceFlow_[1]; });
  return fastest;
}

StepFlows Column::step(double h, const ScheduleRow& r) {
  StepFlows out;
  bool flowing = false;
  for (double q : r.flow) flowing = flowing || q != 0;
  if (flowing) {
    placeInflows(r);
    for (size_t p = 0; p < r.flow.size(); ++p) {
      // (Worked out again only where the inlet's temperature changed.)
      if (r.flow[p] > 0 && r.inletTemp[p] != inletTemp_[p]) {
        inletTemp_[p] = r.inletTemp[p];
        inletEnergy_[p] = water_.energy(r.inletTemp[p]);
      }
    }
  }
  // Diffusion and loss from the temperatures the step begins with; then the
  // water's moves (the advection alone sub-stepped), the inlets' zones, the
  // temperatures of the energies and buoyancy, each once.
  diffuseAndLose(h, out);
  if (flowing) {
    const double fastest = placeFaceFlows(r);  // m³/s through a face or a port's cell
    const double courant = h * fastest / cellVolume_;
    out.substeps = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(courant / kCourant)));
    advect(h, out.substeps, r, out);
    mixInletZones(h, r);
  }
  temperaturesFromEnergy();
  removeInversions();
  clock_ += h;
  return out;
}

// The ports' J of an advection stage of h s from the energies e into
// `ports` (a port's water enters its entry cell at the inlet's energy and
// leaves its cell at the cell's; the other cells' stay 0), and what entered
// and left (J above the ambient, m³).
void Column::portTerms(const double* e, double h, const ScheduleRow& r, double* ports, double& in,
                       double& out, double& volume) const {
  for (size_t p = 0; p < r.flow.size(); ++p) {
    if (r.flow[p] != 0) ports[r.flow[p] > 0 ? entryCell_[p] : portCell_[p]] = 0;
  }
  for (size_t p = 0; p < r.flow.size(); ++p) {
    if (r.flow[p] == 0) continue;
    const double q = std::fabs(r.flow[p]) / kSecondsPerHour;
    if (r.flow[p] > 0) {
      const double entering = inletEnergy_[p];
      ports[entryCell_[p]] += h * q * entering;
      in += h * q * (entering - ambientEnergy_);
      volume += h * q;
    } else {
      const auto cell = static_cast<size_t>(portCell_[p]);
      ports[cell] -= h * q * e[cell];
      out += h * q * (e[cell] - ambientEnergy_);
    }
  }
}

void Column::advect(double h, int64_t substeps, const ScheduleRow& r, StepFlows& out) {
  // Heun's step, the two-stage SSP Runge–Kutta: e1 = e + h L(e), then
  // e' = (e + e1 + h L(e1)) / 2 = e + h (L(e) + L(e1)) / 2; the ports'
  // flows are the same halves of the two stages', so the ledger holds.
  const double hs = h / static_cast<double>(substeps);
  const double perCell = 1.0 / cellVolume_;
  const auto n = static_cast<size_t>(n_);
  double* e = energy_.data();
  double* stage = stage_.data();
  double* flux = flux_;
  double* ports = ports_.data();
  const auto fluxes = [&](const double* from) {
    if (uniformFlow_) {
      uniformFaceFluxes(from, faceFlow_[1], hs, flux, n);
    } else {
      faceFluxes(from, faceFlow_.data(), hs, flux, n);
    }
  };
  flux[0] = 0;
  flux[n] = 0;
  for (int64_t s = 0; s < substeps; ++s) {
    double in0 = 0, out0 = 0, volume0 = 0, in1 = 0, out1 = 0, volume1 = 0;
    fluxes(e);
    portTerms(e, hs, r, ports, in0, out0, volume0);
    heunStage(e, flux, perCell, stage, n);
    // A port's cell: its change with the ports' J (the faces' first).
    for (int cell : portCells_) {
      const auto k = static_cast<size_t>(cell);
      stage[k] = e[k] + ((flux[k] - flux[k + 1]) + ports[k]) * perCell;
    }
    fluxes(stage);
    portTerms(stage, hs, r, ports, in1, out1, volume1);
    for (size_t j = 0; j < portCells_.size(); ++j) {
      portEnergy_[j] = e[static_cast<size_t>(portCells_[j])];
    }
    heunEnd(e, stage, flux, perCell, n);
    for (size_t j = 0; j < portCells_.size(); ++j) {
      const auto k = static_cast<size_t>(portCells_[j]);
      e[k] = 0.5 * (portEnergy_[j] + (stage[k] + ((flux[k] - flux[k + 1]) + ports[k]) * perCell));
    }
    out.energyIn += 0.5 * (in0 + in1);
    out.energyOut += 0.5 * (out0 + out1);
    out.volumeIn += volume0;
  }
}

// How far the water entering at port p (an end's) reaches into the tank, m
// from the port (doc/operation.md, "The inlet's mixing"). A negatively
// buoyant jet or fountain rises (sinks) against the density step Δρ
// between it and the water it meets to a height set by its momentum and
// buoyancy fluxes alone: a round one z ∝ M^(3/4) B^(-1/2) (Turner 1966),
// i.e. z ∝ Fr d with Fr = u / sqrt(g d Δρ/ρ); a plane one (a slot)
// z ∝ (M/B)^(2/3) per metre, Fr^(4/3) h. The seed's start term is this
// form, z = c d Ar^e with Ar = g d Δρ / (ρ u²) = Fr^-2 (c, e = 0.7, -0.5
// for a pipe: z = 0.7 Fr d; 2.0, -0.6 for a slot: 2.0 Fr^1.2 h), fitted to
// the zone a jet mixes in a uniform tank. Through water of its own density
// (the zone it has mixed) a jet carries its momentum and buoyancy fluxes
// unchanged (entrainment of like water adds no buoyancy), so where it meets
// a stable step it penetrates as far from its source as it would have in a
// tank of that water (Baines, Turner and Campbell 1990; Kumagai 1984 for a
// jet at a density interface). So the zone ends at the first depth z whose
// water stops the jet before z: Δρ against each cell's water in turn, the
// cells the jet passes wholly mixed, the one it stops in mixed to where it
// stops; and no further than the reach against the step the flow works
// across, the far end's water when the flow began (plus what the zone has
// eroded; `bound` below). Each cell's Δρ is the secant's (densitySlope):
// at the start of a flow into a uniform tank it is the water's own, so a
// uniform tank gives the seed's start term; water that meets its own
// density passes and mixes what is already its own; a thermocline formed
// beyond the jet's reach is not eroded, however long the flow.
double Column::penetration(size_t p, double q, const ScheduleRow& r) const {
  const OperationPort& port = op_.ports[p];
  const bool atTop = port.height >= op_.tank.depth - dz_ / 2;
  const model::MixingCorrelation k =
      model::mixingCorrelation(port.shape == PortShape::kPipe ? 0 : 1);
  const double d = port.size, u = portVelocity(port, q);
  const double tin = r.inletTemp[p];
  const double slope = heldPerKelvin(atTop, tin, p);
  // Reaching the far side of the j-th cell from the port, L = (j + 1) dz
  // (less what the zone has eroded, G), needs c d Ar^e >= L - G: with
  // e = -a/b (1/2 for a pipe, 3/5 for a slot), Ar^a <= (c d / (L - G))^b,
  // whole powers alone; the power itself only where the jet stops.
  // Ar = g d Δρ / (ρ u²), ρ the far end's water's at the flow's start (the reference of the
  // linear buoyancy; a uniform tank's own, as the seed's start term takes).
  const double far = portStartFar_[p];
  const double scale = u * u / (kGravity * d) * densityOf(far), erosion = portErosion_[p];
  const bool pipe = port.shape == PortShape::kPipe;
  const double cd = k.coefficient * d, cd2 = cd * cd, cd5 = (cd2 * cd2) * cd;
  // No further than the reach against the far water (plus what the zone has
  // eroded): between the entering water and the tank's, a layer of the
  // jet's own mixture (a diffused edge, water the zone has let go) holds it
  // back by less than the far water would, and taken alone would let it
  // through; but the jet reached it through water that had already slowed
  // it, and cannot pass beyond where the tank's own water, the step the
  // flow works across, stops it. (Without this bound the zone walks
  // through the water it has itself pushed along, at nearly the plug's
  // speed, and within a turnover mixes the tank.)
  const double stepFar = slope * (far - tin);
  const double bound =
      stepFar > 0 ? archimedesPower(stepFar / scale, k.exponent) * cd + erosion : (n_ - 1) * dz_;
  // Ar^a <= (c d / (L - G))^b with Ar = step / scale, scale moved to the
  // right: step L² <= (c d)² scale, step³ L⁵ <= (c d)⁵ scale³.
  const double pipeLimit = cd2 * scale, slotLimit = cd5 * ((scale * scale) * scale);
  // The cells wholly within the eroded depth pass.
  const int first = std::clamp(static_cast<int>(erosion / dz_) - 1, 0, n_);
  for (int j = first; j + 1 < n_; ++j) {
    // From here on every answer is the bound (the cells past it need no look).
    if (j * dz_ >= bound) return bound;
    const int cell = atTop ? j : n_ - 1 - j;
    const double t = temp_[static_cast<size_t>(cell)];
    const double step = slope * (t - tin);  // > 0: the jet is held back
    if (!(step > 0)) continue;
    const double left = (j + 1) * dz_ - erosion;
    if (left <= 0) continue;
    const double l2 = left * left;
    const bool passes =
        pipe ? step * l2 <= pipeLimit : ((step * step) * step) * ((l2 * l2) * left) <= slotLimit;
    if (passes) continue;
    const double ar = step / scale;
    const double reach = archimedesPower(std::max(ar, 1e-30), k.exponent) * k.coefficient * d;
    return std::min(std::max(j * dz_, reach + erosion), bound);
  }
  return std::min((n_ - 1) * dz_, bound);
}

void Column::mixInletZones(double h, const ScheduleRow& r) {
  const double depth = op_.tank.depth;
  for (size_t p = 0; p < r.flow.size(); ++p) {
    if (r.flow[p] <= 0 || portFlowStart_[p] < 0) continue;
    const InletMixing mixing = mixingOf(p);
    if (mixing == InletMixing::kNone) continue;
    const OperationPort& port = op_.ports[p];
    const bool atTop = port.height >= depth - dz_ / 2, atBottom = port.height <= dz_ / 2;
    if (!atTop && !atBottom) continue;  // between the ends: buoyancy alone
    const double q = r.flow[p] / kSecondsPerHour;
    double cells = 0;
    if (mixing == InletMixing::kPenetration) {
      cells = std::min(penetration(p, q, r) / dz_, n_ - 1.0);
      const double mixture = mixZone(atTop, cells);
      // The interface beyond the zone is eroded while the zone is still
      // unlike the jet, at E times the seed's growth (0.4 of the depth a
      // turnover), E = 1 / (1 + Ri) with Ri = (ρ_beyond - ρ_zone) / (ρ_zone
      // - ρ_in) the interface's Richardson number at the zone's edge:
      // entrainment across a density interface tends to a finite limit at
      // small Ri and falls as Ri^-1 at large (a step in temperature;
      // Turner 1968, Fernando 1991). Ri = g Δρ_i ℓ / (ρ v²) on the jet's
      // scales where it meets the interface; there, at the end of its rise
      // through the zone's water, a fountain's v² is of g (ρ_zone - ρ_in) ℓ
      // / ρ (its local Froude number of order one), so Ri is the ratio of
      // the two steps. By the linear buoyancy E = (T_zone - T_in) /
      // (T_beyond - T_in), held to [0, 1] (the same from either end and on
      // either side of 4 °C): 1 where no step stands, so that a flow into a
      // uniform tank, whose zone's edge stays in the water the zone let go,
      // grows the seed's zone z0 + 0.4 H tau; 0 once the zone holds the
      // entering water and the whole step stands at its edge: a formed
      // thermocline stands however long the flow.
      const int edge = static_cast<int>(cells) + 1;
      if (edge < n_) {
        const double tin = r.inletTemp[p];
        const double slope = heldPerKelvin(atTop, tin, p);
        const double beyond = temp_[static_cast<size_t>(atTop ? edge : n_ - 1 - edge)];
        const double full = slope * (beyond - tin), left = slope * (mixture - tin);
        if (full > 0) {
          const double entrainment = std::clamp(left / full, 0.0, 1.0);  // 1 / (1 + Ri)
          portErosion_[p] += kErosion * depth * (q * h / op_.tank.volume) * entrainment;
        }
      }
      continue;
    } else {
      // The seed's correlation: f = Ar^e c / L + 0.4 tau, tau the time since
      // the flow began in turnovers, Ar = d g drho / rho0 / u^2.
      const double d = port.size, u = portVelocity(port, q);
      const auto [rho0, deltaRho] = portStartDensity_[p];
      const double tau = (clock_ + h - portFlowStart_[p]) * q / op_.tank.volume;
      double start = 0;  // no density difference at the start: the growth alone
      if (deltaRho > 0) {
        const double ar = d * kGravity * deltaRho / rho0 / u / u;
        start = model::zoneDepthAtStart(
            model::mixingCorrelation(port.shape == PortShape::kPipe ? 0 : 1),
            static_cast<float>(ar), static_cast<float>(depth / d));
      }
      cells = n_ * (start + 0.4 * tau);
    }
    mixZone(atTop, std::min(cells, static_cast<double>(n_ - 1)));
  }
}

// The zone of `cells` cells from an end (a whole number m and a fraction
// phi of the next): the m cells and that share of the next by volume mixed
// to their mean energy; the rest of the next cell keeps its own.
double Column::mixZone(bool atTop, double cells) {
  const double end = temp_[static_cast<size_t>(atTop ? 0 : n_ - 1)];
  if (!(cells >= 1)) return end;  // within one cell: nothing to mix it with
  const int m = static_cast<int>(cells);
  const double phi = m < n_ ? cells - m : 0;
  const auto at = [&](int j) -> double& {
    return energy_[static_cast<size_t>(atTop ? j : n_ - 1 - j)];
  };
  double sum = 0;
  for (int j = 0; j < m; ++j) sum += at(j);
  // The share of the next cell mixed: what it lacks of phi. Mixed again
  // every step by phi, a cell would hold ever more of the zone's water
  // (1 - (1 - phi)^k after k steps), the zone would act as a whole cell
  // more than it is and its volume depend on the step and on N. So the
  // cell's share of the zone's water already there, s, is reckoned from its
  // energy between the zone's and the water beyond it (the cell after), and
  // the cell mixed by (phi - s) / (1 - s), so that it holds phi.
  double share = phi;
  if (phi > 0 && m + 1 < n_) {
    const double whole = sum / m;  // the zone's mean without the part
    const double beyond = at(m + 1), gap = beyond - whole;
    const double s = gap != 0 ? std::clamp((beyond - at(m)) / gap, 0.0, 1.0) : 0.0;
    share = s < phi ? (phi - s) / (1 - s) : 0.0;
  }
  if (share > 0) sum += share * at(m);
  const double mean = sum / (m + share);
  for (int j = 0; j < m; ++j) at(j) = mean;
  if (share > 0) at(m) += share * (mean - at(m));
  return temperatureOf(mean);
}

void Column::diffuseAndLose(double h, StepFlows& out) {
  if (alpha_ == 0 && !losing_) return;
  const double ambient = op_.tank.ambientTemp;
  const auto n = static_cast<size_t>(n_);
  const double perCell = 1.0 / cellVolume_;
  // (A caller's step longer than the run's, which the switch was made for,
  // takes the backward solve.)
  if (explicitSteps_ > 1 && h <= op_.stepSeconds) {
    const int m = explicitSteps_;
    double* g = diffusionFace_.data();
    double* perCapacity = diffusionPerCapacity_.data();
    // The factors made again when the step changes and every 64 steps, as
    // the backward solve's elimination is (below): the heat is kept whatever
    // ρ c they took.
    if (h != explicitStep_ || --untilExplicitRefactor_ <= 0) {
      explicitStep_ = h;
      untilExplicitRefactor_ = 64;
      diffusionFactors(capacity_.data(), alpha_ / 2 * area_ / dz_, h / m, g, perCapacity, n);
    }
    const double hs = h / m;
    const double hWall[3] = {hs * lossConductance_[0], hs * lossConductance_[1],
                             hs * lossConductance_[n - 1]};
    double* t = diffusionTemp_.data() + 7;
    std::copy(temp_.begin(), temp_.end(), t + 1);
    const double loss = forwardDiffusionSteps(t, diffusionSpare_.data() + 7, g, hWall, perCapacity,
                                              ambient, perCell, energy_.data(), n, m);
    if (losing_) out.loss += loss;
    return;
  }
  if (explicit_ && h <= op_.stepSeconds) {
    forwardDiffusion(temp_.data(), capacity_.data(), lossConductance_.data(),
                     alpha_ / 2 * area_ / dz_, ambient, h, perCell, faceFluxStore_.data() + 7,
                     lost_.data(), energy_.data(), n);
    if (losing_) out.loss += sumOf(lost_.data(), n);
    return;
  }
  // Backward Euler in the temperatures:
  //   C_j (T'_j - T_j) / h = g_(j-1) (T'_(j-1) - T'_j) + g_j (T'_(j+1) - T'_j) - U_j (T'_j - Ta),
  // C_j = rho c V of cell j, by the Thomas algorithm (the matrix is
  // diagonally dominant). Its elimination (the multipliers, the pivots'
  // reciprocals) is made again when the step changes and every 64 steps,
  // from the cells' rho c then: in between a cell's rho c moves by far less
  // than the 1e-3 of itself the rates would need to differ by that, and the
  // heat is kept whatever rho c the solve took (the energy moves by the
  // fluxes of its temperatures).
  const double share = cellVolume_ / h;
  if (h != factoredStep_ || --untilRefactor_ <= 0) {
    factoredStep_ = h;
    untilRefactor_ = 64;
    const double face = alpha_ / 2 * area_ / dz_;
    for (size_t k = 0; k + 1 < n; ++k) conductance_[k] = face * (capacity_[k] + capacity_[k + 1]);
    conductance_[n - 1] = 0;
    double above = 0;
    for (size_t k = 0; k < n; ++k) {
      factoredCapacity_[k] = capacity_[k] * share;
      double pivot = factoredCapacity_[k] + above + conductance_[k] + lossConductance_[k];
      if (k > 0) {
        multiplier_[k] = -above * inverse_[k - 1];
        pivot += multiplier_[k] * above;
      }
      inverse_[k] = 1.0 / pivot;
      coupling_[k] = conductance_[k] * inverse_[k];
      above = conductance_[k];
    }
  }
  // The right-hand side (each cell alone), its forward elimination, the
  // back substitution x_k = r_k / p_k + (g_k / p_k) x_k+1 (the chain one
  // product and one sum a cell), then the energy moved by the fluxes.
  const auto rhs = rhs_.data();
  for (size_t k = 0; k < n; ++k) {
    rhs[k] = factoredCapacity_[k] * temp_[k] + lossConductance_[k] * ambient;
  }
  for (size_t k = 1; k < n; ++k) rhs[k] -= multiplier_[k] * rhs[k - 1];
  for (size_t k = 0; k < n; ++k) rhs[k] *= inverse_[k];
  const auto x = solved_.data();
  x[n - 1] = rhs[n - 1];
  for (size_t k = n - 1; k-- > 0;) x[k] = rhs[k] + coupling_[k] * x[k + 1];
  settleFluxes(x, conductance_.data(), lossConductance_.data(), ambient, h, perCell,
               flux_, lost_.data(), energy_.data(), n);
  const double loss = losing_ ? sumOf(lost_.data(), n) : 0.0;
  out.loss += loss;
}

void Column::temperaturesFromEnergy() {
  const auto n = static_cast<size_t>(n_);
  // (And whether a cell is outside the span or not a number.)
  leftSpan_ = water_.temperatures(energy_.data(), temp_.data(), capacity_.data(), n, degrees_,
                                  spanLo_, spanHi_);
}

std::pair<double, double> Column::range() const {
  double lo = temp_[0], hi = temp_[0];
  bool finite = true;
  for (double t : temp_) {
    lo = std::min(lo, t);
    hi = std::max(hi, t);
    finite = finite && std::isfinite(t);
  }
  if (!finite)
    return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  return {lo, hi};
}

void Column::removeInversions() {
  // Warmer above colder everywhere, and no water at or below 4 °C (where
  // the density turns): stable, nothing to look at.
  if (temp_.back() > 4.0 && !inverted(temp_.data(), temp_.size())) return;
  // Blocks of cells, from the top down, each mixed; a block denser than the
  // one below it sinks into it (they mix), until none is: pool-adjacent
  // violators, one pass. Heat is kept: a block's energy is the sum of its
  // cells'. The densities in double: an inversion of a microkelvin is
  // found and mixed, none is left.
  // Above 4 °C everywhere the denser is the colder, the one of less energy:
  // the blocks are then compared by their mean energies (less than the
  // block's below: it sinks), no temperature needed; otherwise by densities.
  bool aboveFour = true;
  for (double t : temp_) aboveFour = aboveFour && t > 4.0;
  const auto keyOf = [&](double energy, int cells) {
    const double mean = energy / cells;
    if (aboveFour) return -mean;
    double capacity = 0;
    return densityOf(water_.temperatureOfOne(mean, capacity));
  };
  int blocks = 0;
  std::vector<int>& start = blockStart_;
  std::vector<double>& sum = blockEnergy_;
  std::vector<double>& density = blockDensity_;  // or minus the mean energy
  for (int j = 0; j < n_; ++j) {
    const auto k = static_cast<size_t>(j);
    start[static_cast<size_t>(blocks)] = j;
    sum[static_cast<size_t>(blocks)] = energy_[k];
    density[static_cast<size_t>(blocks)] = aboveFour ? -energy_[k] : densityOf(temp_[k]);
    ++blocks;
    while (blocks >= 2 &&
           density[static_cast<size_t>(blocks - 2)] > density[static_cast<size_t>(blocks - 1)]) {
      const auto a = static_cast<size_t>(blocks - 2), b = static_cast<size_t>(blocks - 1);
      sum[a] += sum[b];
      const int cells = j + 1 - start[a];  // block b, merged in, ended at j
      density[a] = keyOf(sum[a], cells);
      --blocks;
    }
  }
  if (blocks == n_) return;  // stable already
  // Each mixed block's cells hold one energy: its temperature and ρ c once.
  for (int b = 0; b < blocks; ++b) {
    const int first = start[static_cast<size_t>(b)];
    const int end = b + 1 < blocks ? start[static_cast<size_t>(b + 1)] : n_;
    if (end - first == 1) continue;
    const double mean = sum[static_cast<size_t>(b)] / (end - first);
    double capacity = 0;
    const double t = water_.temperatureOfOne(mean, capacity);
    for (int j = first; j < end; ++j) {
      const auto k = static_cast<size_t>(j);
      energy_[k] = mean;
      temp_[k] = t;
      capacity_[k] = capacity;
    }
  }
}

}  // namespace tssim::operation

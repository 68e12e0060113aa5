#include "model/conserving_loop.h"

#include <cmath>
#include <memory>
#include <span>

#include "model/clones.h"
#include "model/conserving_column.h"
#include "model/mixing_zone.h"
#include "model/run_steps.h"
#include "model/exact_math.h"

namespace tssim::model {
namespace {

// The state of a conserving run: theta of cells 1..N in `s.theta` (slot N+1
// the outlet's mirror, as profile position N shows it), the flux of every
// face from the step before, and this step's flux times dt.
struct ConservingState {
  TankState s;
  std::array<double, kThetaSlots> previousFlux{};  // J of face k at the step before; 0 at first
  std::array<double, kThetaSlots> stepFlux{};      // Phi of face k in this step
};

// Beyond this |theta| a run is diverging.
constexpr double kBound = 1000.0;

}  // namespace

// Not inlined on purpose: GCC 12's SLP vectorizer, given the stores of
// float(1.0 / S) and float(L / N) next to their widening back to double,
// forwarded the unrounded doubles instead (at -O2; -O0 and clang round), so
// the widening must see the floats only.
[[gnu::noinline]] ColumnConstants columnConstantsOf(float timeStep, float nodeSpacing, float K,
                                                    float L, int n) {
  ColumnConstants k{};
  k.dt = timeStep;
  k.dz = nodeSpacing;
  k.K = K;
  k.L = L;
  k.length = static_cast<double>(n) * k.dz;
  k.advection = k.L / 12.0;
  k.diffusion = k.K / (12.0 * k.dz);
  return k;
}

// The two loops over the column, element by element, so that any vector
// width gives the same bits; built for the widest the processor has where
// the platform can choose at run time (no FMA: each product is rounded
// before its sum, as everywhere).

// Phi of faces first..last from theta t (ghosts in place), Adams–Bashforth.
TSSIM_CLONES void interiorFluxes(const double* t, double* phi, double* previous, int first,
                                 int last, double advection, double diffusion, double dt) {
  for (int k = first; k <= last; ++k) {
    const double f = ((-t[k - 1] + 7.0 * t[k]) + 7.0 * t[k + 1]) - t[k + 2];
    const double g = ((t[k - 1] - 15.0 * t[k]) + 15.0 * t[k + 1]) - t[k + 2];
    const double j = advection * f - diffusion * g;
    phi[k] = dt * (1.5 * j - 0.5 * previous[k]);
    previous[k] = j;
  }
}

// Cells first..last take what crosses their faces; 1 when one leaves the
// bounds (or is NaN), else 0.
TSSIM_CLONES unsigned updateCells(double* t, const double* phi, int first, int last, double dz) {
  unsigned outside = 0;
  for (int i = first; i <= last; ++i) {
    const double v = t[i] + (phi[i - 1] - phi[i]) / dz;
    t[i] = v;
    outside |= std::fabs(v) < kBound ? 0u : 1u;
  }
  return outside;
}

ColumnStep stepColumn(const ColumnConstants& k, const ColumnZone& z, int N, double zone,
                      double decay, double inlet, const ColumnArrays& a) {
  double* t = a.theta;
  double* phi = a.phi;
  double* previous = a.previous;
  const int m = z.cells;
  const double r = z.part;
  // 1. A part r of cell m + 1 is the zone's: it is mixed to the zone's mean
  //    (the cell keeps its heat: r zone + (1 - r) of its own).
  if (r > 0) t[m + 1] = r * zone + (1.0 - r) * t[m + 1];
  // 2. Ghosts: odd reflection about face m (slot 0 for a zone within cell
  //    1; the zone's own cells are refilled at the end), even about the
  //    outlet face.
  t[m] = 2.0 * zone - t[m + 1];
  t[N + 1] = t[N];
  // 4 first, while t(m + 2) is the cell's own value: the zone's face, the
  //    gradient at the start of the step (Adams–Bashforth, or a
  //    second-order one-sided gradient, would lower the stability limit
  //    below 3/16). The zone's lower edge lies the part r into cell m + 1:
  //    the gradient is the one-sided gradients' at faces m and m + 1 in
  //    those shares, so that it moves continuously as the zone grows.
  const double below = (-14.0 * zone + 15.0 * t[m + 1]) - t[m + 2];
  const double gradient =
      (r > 0 ? (1.0 - r) * below + r * ((-14.0 * zone + 15.0 * t[m + 2]) - t[m + 3]) : below) /
      (6.0 * k.dz);
  const double q = k.K * gradient / k.length;
  const double mixed = (inlet + q) - decay * ((inlet + q) - zone);
  const double share = (static_cast<double>(m) + r) / N;  // phi, the zone's volume, in double
  const double inflow = k.dt * (inlet + q) - share * (mixed - zone);
  phi[m] = k.length * inflow - k.K * k.dt * gradient;
  // 3. Interior faces, then the outlet: advection out, no diffusion.
  int first = m + 1;
  if (r > 0) {
    // The face below the part: its own flux, and the zone's in the share r
    // (all of it as the part fills the cell). The face under it sees cell
    // m + 1 in the same shares as the column's value and the zone's ghost.
    const int face = m + 1;
    if (face <= N - 1) {
      // interiorFluxes' arithmetic for its one face, then the shares.
      const double f = ((-t[face - 1] + 7.0 * t[face]) + 7.0 * t[face + 1]) - t[face + 2];
      const double g = ((t[face - 1] - 15.0 * t[face]) + 15.0 * t[face + 1]) - t[face + 2];
      const double j = k.advection * f - k.diffusion * g;
      phi[face] = (1.0 - r) * (k.dt * (1.5 * j - 0.5 * previous[face])) + r * phi[m];
      previous[face] = j;
    }
    const double own = t[m + 1];
    t[m + 1] = (1.0 - r) * own + r * (2.0 * zone - t[m + 2]);
    interiorFluxes(t, phi, previous, m + 2, N - 1, k.advection, k.diffusion, k.dt);
    t[m + 1] = own;
    first = m + 2;
  } else {
    interiorFluxes(t, phi, previous, m + 1, N - 1, k.advection, k.diffusion, k.dt);
  }
  const double outlet = k.L * t[N];
  phi[N] = k.dt * (1.5 * outlet - 0.5 * previous[N]);
  previous[N] = outlet;
  // 5. The column takes what crosses its faces; the partly mixed cell also
  //    its part's change, r (mixed - zone). A conserving run keeps theta
  //    within a few per cent of [0, 1]; one that leaves [-1000, 1000] grows
  //    without bound and is stopped (its values would stay finite for many
  //    steps, and mean nothing). (An or of flags rather than a branch, so
  //    that the loop is vectorised; a NaN fails the comparison too.)
  unsigned outside = std::fabs(mixed) < kBound ? 0u : 1u;
  if (r > 0) {
    const double v = (t[m + 1] + r * (mixed - zone)) + (phi[m] - phi[m + 1]) / k.dz;
    t[m + 1] = v;
    outside |= std::fabs(v) < kBound ? 0u : 1u;
  }
  outside |= updateCells(t, phi, first, N, k.dz);
  t[N + 1] = t[N];
  return {mixed, outside};
}

namespace {

class ConservingLoop {
 public:
  ConservingLoop(const Case& c, const Derivation& d)
      : st_(std::make_unique<ConservingState>()),
        n_(c.nodeCount),
        depthAtStart_(
            zoneDepthAtStart(mixingCorrelation(c.inletShape), d.numbers.Ar, d.numbers.L)) {
    TankState& s = st_->s;
    s.timeStep = timeStepFor(c.stepCount);
    s.nodeSpacing = static_cast<float>(static_cast<double>(d.numbers.L) / c.nodeCount);
    k_ = columnConstantsOf(s.timeStep, s.nodeSpacing, d.numbers.K, d.numbers.L, n_);
  }

  // The zone's cells are kept lazily, as the seed's loop keeps them: after a
  // step cells 1..zoneEnd_ all hold the mixed theta, so they are written
  // only when somebody looks at the whole profile.
  TankState& state() {
    fillZone();
    return st_->s;
  }
  TankState& unsettledState() { return st_->s; }
  std::span<const double> settledNodes() {
    fillZone();
    return std::span(st_->s.theta).subspan(1, static_cast<size_t>(n_));
  }
  std::span<const double> columnBelowZone() const {
    return std::span(st_->s.theta)
        .subspan(static_cast<size_t>(zoneEnd_) + 1, static_cast<size_t>(n_ - zoneEnd_));
  }
  int32_t stepNumber() const { return st_->s.stepNumber; }

  // Keeps `range` from the next step on: a pass over the column's new
  // values after each step that succeeded (its update is vectorised only
  // without one).
  void keepRange(RangeKeeper* range) { range_ = range; }
  bool stepKeepingRange() { return step(); }
  void rangeTakesStep() { range_->addColumn(columnBelowZone()); }
  double zoneTheta() const { return zoneValue_; }
  double outletTheta() const { return st_->s.theta[static_cast<size_t>(n_)]; }

  // One step; false when a new value is not finite.
  bool step() {
    TankState& s = st_->s;
    double* t = s.theta.data();
    ++s.stepNumber;
    // The zone of N f cells, whole and a part, however small: f grows every
    // step, and so the decay with it.
    const StepZone z = zoneOfStep(depthAtStart_, n_, s.timeStep, s.stepNumber);
    const int m = z.cells;
    const int N = n_;
    s.mixingNodeCount = static_cast<int16_t>(m);
    s.mixingFraction = static_cast<float>(z.size / N);
    const double decay = decayAt(-static_cast<double>(s.timeStep) * N / z.size);
    // 1. The zone's mean over all its cells: those of the last step's zone
    //    hold its mixed theta, the cells it took in since their own, and
    //    the part of the next its share of it.
    double sum = zoneEnd_ * zoneValue_;
    for (int i = zoneEnd_ + 1; i <= m; ++i) sum = sum + t[i];
    if (z.part() > 0) sum = sum + z.part() * t[m + 1];
    const double zone = sum / z.size;
    s.zoneMean = zone;
    const ColumnStep step = stepColumn(k_, {m, z.part()}, N, zone, decay, 1.0,
                                       {t, st_->stepFlux.data(), st_->previousFlux.data()});
    s.mixedTheta = step.mixed;
    zoneEnd_ = m;
    zoneValue_ = step.mixed;
    // 6. What left through the outlet face.
    outflowStep_ = st_->stepFlux[static_cast<size_t>(N)] / k_.length;
    return step.outside == 0;
  }

  double outflowThisStep() const { return outflowStep_; }

 private:
  // e^x, the zone's decay over a step, x = -dt N / size: x moves a little
  // every step (f grows by 0.4 dt), so e^x is taken exactly only where x has
  // moved 1e-5 or more from the last exact one, x0, and otherwise as
  // e^x0 (1 + y + y^2/2 + y^3/6), y = x - x0: the series' error, below
  // y^4/24 < 5e-22, is far under the double's rounding, and each value
  // comes from an exact one (no error builds up along the run).
  double decayAt(double x) {
    const double y = x - decayX_;
    if (std::fabs(y) < 1e-5) return decayAtX_ * (1.0 + y * (1.0 + y * (0.5 + y / 6.0)));
    decayX_ = x;
    decayAtX_ = exactExp(x);
    return decayAtX_;
  }
  double decayX_ = INFINITY;  // x0: none yet
  double decayAtX_ = 0;
  void fillZone() {
    double* t = st_->s.theta.data();
    for (int i = 1; i <= zoneEnd_; ++i) t[i] = zoneValue_;
  }

  std::unique_ptr<ConservingState> st_;
  int n_;
  double depthAtStart_;  // the correlation's first term
  ColumnConstants k_{};
  double outflowStep_ = 0;
  int zoneEnd_ = 0;  // cells 1..zoneEnd_ hold zoneValue_, whatever the array says
  double zoneValue_ = 0;
  RangeKeeper* range_ = nullptr;
};

// The captures of a step, as the seed's loop takes them.
bool recordConservingStep(ConservingLoop& loop, const CaptureContext& c) {
  const int32_t n = loop.stepNumber();
  if (snapshotDue(loop.unsettledState(), c, n) && !takeSnapshot(loop.state(), c, n)) return false;
  TankState& s = loop.unsettledState();
  s.outflowSum = loop.outflowThisStep() + s.outflowSum;
  if (!std::isfinite(s.outflowSum)) return false;
  if (loop.outletTheta() > static_cast<double>(c.limitTheta) && s.limitCaptured == 0) {
    return takeLimit(loop.state(), c, n);
  }
  return true;
}

}  // namespace

std::optional<Refusal> runConservingModel(const ModelRun& run, ModelOutputs& out) {
  const Case& c = run.input;
  const Derivation& d = run.derived;
  if (const std::optional<Reason> reason = checkModelLimits(c, d, Model::kConserving)) return Refusal(*reason);

  ConservingLoop loop(c, d);
  const CaptureContext capture{c.nodeCount,      d.grid.snapshotInterval,
                               d.numbers.Tlimit, d.grid.nodeHeights,
                               out.profiles,     out.figures,
                               run.observer,     &out.limitStep};
  return runSteps(loop, run, capture, out, recordConservingStep);
}

}  // namespace tssim::model

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "model/conserving_column.h"
#include "model/exact_math.h"
#include "model/mixing_zone.h"
#include "model/tank_state.h"
#include "tssim/run_checks.h"

namespace tssim {
namespace {

using Complex = std::complex<double>;

// The update's right-hand side on nodes m+1..N: for node i,
//   cD (-t[i-2] + 16 t[i-1] - 30 t[i] + 16 t[i+1] - t[i+2])
// - cA ( t[i-2] -  8 t[i-1]          +  8 t[i+1] - t[i+2]),
// with t[m] the zone's value (fixed over the step, so it drops out of the
// homogeneous operator), t[m-1] = 2 t[m] - t[m+1] (so -t[m+1] here), and the
// ghosts t[N+1] = t[N-1], t[N+2] = t[N-2] mirrored about the outlet. Gives
// `add` each term (row, column, coefficient), rows and columns from 0; every
// term is within two places of the diagonal.
template <class Add>
void forEachTerm(int N, int m, double cD, double cA, Add add) {
  const double coefficient[5] = {-cD - cA, 16 * cD + 8 * cA, -30 * cD, 16 * cD - 8 * cA, -cD + cA};
  for (int i = m + 1; i <= N; ++i) {
    for (int o = -2; o <= 2; ++o) {
      int j = i + o;
      double c = coefficient[o + 2];
      if (j > N) j = 2 * N - j;  // the mirrored ghosts
      if (j == m - 1) {          // the zone's reflected value
        j = m + 1;
        c = -c;
      }
      if (j <= m) continue;  // the zone's own value: no part of the operator
      add(i - m - 1, j - m - 1, c);
    }
  }
}

Eigen::MatrixXd updateOperator(int N, int m, double cD, double cA) {
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(N - m, N - m);
  forEachTerm(N, m, cD, cA, [&](int i, int j, double c) { a(i, j) += c; });
  return a;
}

// A matrix of five diagonals.
class Band {
 public:
  explicit Band(int n) : n_(n), v_(static_cast<size_t>(n) * 5, 0.0) {}
  int size() const { return n_; }
  double at(int i, int j) const {
    return j < i - 2 || j > i + 2 || j < 0 || j >= n_ ? 0.0 : v_[index(i, j)];
  }
  double& operator()(int i, int j) { return v_[index(i, j)]; }

 private:
  size_t index(int i, int j) const {
    return static_cast<size_t>(i) * 5 + static_cast<size_t>(j - i + 2);
  }
  int n_;
  std::vector<double> v_;
};

// The larger modulus of the roots of xi^2 - (1 + 1.5 z) xi + 0.5 z = 0, the
// amplification of two-step Adams-Bashforth for the mode with z = lambda dt.
double adamsBashforthGrowth(Complex z) {
  const Complex b = 1.0 + 1.5 * z;
  const Complex root = std::sqrt(b * b - 2.0 * z);
  return std::max(std::abs((b + root) / 2.0), std::abs((b - root) / 2.0));
}

// Whether every eigenvalue of the operator A (dt A, pentadiagonal) is
// provably a mode that grows by at most 10^limitLog10 over `steps` steps,
// without its eigenvalues: a few microseconds where they take milliseconds.
//
// Every eigenvalue of B = dt A lies in B's numerical range {x*Bx : |x| = 1},
// and so in the box Re z in [lambda_min(H), lambda_max(H)], |Im z| <= |S|_2,
// with H = (B + B^T)/2 and S = (B - B^T)/2. lambda_max(H) < sigma exactly
// when sigma I - H is positive definite, which a banded Cholesky factor
// tells in O(n); lambda_min(H) and |S|_2 are bounded by row sums. The log of
// the Adams-Bashforth growth is subharmonic in z (the spectral radius of a
// matrix analytic in z), so its largest value on the box is on the box's
// edge, where it is smooth (its double root, at z = (-1 +- 2.83i)/4.5, is far
// from any box that passes) and is taken at the points of a fine walk round
// it (in practice at the right-hand corners, where e^z is largest).
bool provablyWithin(Band b, int64_t steps, double limitLog10) {
  const int n = b.size();
  // The mirror doubles the outlet row's terms: scaling the outlet node by
  // sqrt 2 (a similarity, which keeps the eigenvalues) makes the diffusion
  // part symmetric, and the box tight.
  for (int j = std::max(0, n - 3); j < n - 1; ++j) {
    b(n - 1, j) /= std::sqrt(2.0);
    b(j, n - 1) *= std::sqrt(2.0);
  }
  const auto h = [&](int i, int j) { return (b.at(i, j) + b.at(j, i)) / 2; };
  const auto s = [&](int i, int j) { return (b.at(i, j) - b.at(j, i)) / 2; };
  double lo = 0, hi = 0, skew = 0;
  for (int i = 0; i < n; ++i) {
    double off = 0, skewRow = 0;
    for (int j = std::max(0, i - 2); j <= std::min(n - 1, i + 2); ++j) {
      if (j != i) off += std::fabs(h(i, j));
      skewRow += std::fabs(s(i, j));
    }
    lo = i == 0 ? h(i, i) - off : std::min(lo, h(i, i) - off);
    hi = i == 0 ? h(i, i) + off : std::max(hi, h(i, i) + off);
    skew = std::max(skew, skewRow);
  }
  // sigma I - H positive definite: its band's Cholesky factor L (diagonal
  // d, first and second subdiagonals e and f) has positive pivots.
  std::vector<double> d(static_cast<size_t>(n)), e(d.size()), f(d.size());
  const auto above = [&](double sigma) {
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<size_t>(i);
      f[k] = i >= 2 ? -h(i, i - 2) / d[k - 2] : 0;
      e[k] = i >= 1 ? (-h(i, i - 1) - (i >= 2 ? f[k] * e[k - 1] : 0)) / d[k - 1] : 0;
      const double pivot = (sigma - h(i, i)) - f[k] * f[k] - e[k] * e[k];
      if (!(pivot > 0)) return false;
      d[k] = std::sqrt(pivot);
    }
    return true;
  };
  // Whether the walk round the box whose right edge is at `top` (a little
  // larger than the box) stays within the limit.
  const auto walkPasses = [&](double top) {
    const double re0 = lo * (1 + 1e-9) - 1e-15, re1 = top + 1e-15, im = skew * (1 + 1e-9) + 1e-15;
    constexpr int kPoints = 64;
    double worst = 0;
    for (int k = 0; k <= kPoints; ++k) {
      const double t = static_cast<double>(k) / kPoints;
      const double re = re0 + (re1 - re0) * t, y = -im + 2 * im * t;
      for (const Complex z :
           {Complex(re, im), Complex(re, -im), Complex(re0, y), Complex(re1, y)}) {
        worst = std::max(worst, adamsBashforthGrowth(z));
      }
    }
    return static_cast<double>(steps) * std::log10(worst) <= limitLog10;
  };
  // The least sigma above lambda_max(H), by bisection from the row sums'
  // bound (where the factor cannot fail: if it does, there is no proof).
  // Most operators have H negative definite and pass with the box's right
  // edge at 0: the bisection, forty factors, is for those that do not.
  double top = hi + 1e-12, bottom = lo;
  if (!above(top)) return false;
  if (above(0)) {
    if (walkPasses(0)) return true;
    top = 0;
  }
  for (int k = 0; k < 40 && top - bottom > 1e-15; ++k) {
    const double mid = (top + bottom) / 2;
    (above(mid) ? top : bottom) = mid;
  }
  return walkPasses(top);
}

}  // namespace

// The fourth-order second difference (-1, 16, -30, 16, -1) / 12 has the
// symbol (-2 cos 2k + 32 cos k - 30) / 12, which at the shortest wave k = pi
// reaches (-2 - 32 - 30) / 12 = -16/3. Two-step Adams-Bashforth is stable on
// the negative real axis for z = lambda dt down to -1 (there its roots are
// 1/2 and -1). So K dt / dz^2 * 16/3 <= 1: the diffusion number must stay at
// or below 3/16.
static_assert(kDiffusionLimit == 3.0 / 16.0);

Verdict stabilityVerdict(double log10Growth) {
  if (log10Growth > std::log10(2.0)) return Verdict::kUnstable;
  if (log10Growth > std::log10(1.01)) return Verdict::kMarginal;
  return Verdict::kStable;
}

std::string_view verdictKey(Verdict verdict) {
  switch (verdict) {
    case Verdict::kStable:
      return "stable";
    case Verdict::kMarginal:
      return "marginal";
    case Verdict::kUnstable:
      return "unstable";
  }
  return "stable";
}

std::optional<Verdict> verdictFromKey(std::string_view key) {
  for (Verdict v : {Verdict::kStable, Verdict::kMarginal, Verdict::kUnstable}) {
    if (verdictKey(v) == key) return v;
  }
  return std::nullopt;
}

namespace {

// The growth per step of the conserving step's worst mode by power
// iteration: the homogeneous step (inlet 0) applied by the model's own code
// to a fixed pseudo-random start, renormalised as it goes, and the growth read from the second half
// of the iterations, where the worst mode has taken over. The same bits on
// every machine (a fixed start, the model's own arithmetic).
double conservingGrowthByIteration(const Case& c, const DerivedNumbers& d, int m,
                                   int64_t iterations) {
  const int N = c.nodeCount;
  const float dt = model::timeStepFor(c.stepCount);
  const float dz = static_cast<float>(static_cast<double>(d.L) / N);
  const model::ColumnConstants k = model::columnConstantsOf(dt, dz, d.K, d.L, N);
  // The zone of step 1 as the run has it, its part of the next cell with it,
  // where m is that zone's (else m whole cells).
  const model::StepZone first = model::zoneOfStep(
      model::zoneDepthAtStart(model::mixingCorrelation(c.inletShape), d.Ar, d.L), N, dt, 1);
  const model::ColumnZone zone{m, first.cells == m ? first.part() : 0.0};
  const double cells = static_cast<double>(m) + zone.part;
  if (!(cells > 0)) return 0.0;  // no zone: nothing to analyse
  const double decay = exactExp(-static_cast<double>(dt) * N / cells);
  std::vector<double> theta(static_cast<size_t>(N) + 3), phi(theta.size()), previous(theta.size());
  uint64_t state = 0x9e3779b97f4a7c15ULL;  // splitmix64
  const auto next = [&] {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0 - 0.5;
  };
  double mean = next();
  for (int i = m + 1; i <= N; ++i) theta[static_cast<size_t>(i)] = next();
  const auto norm = [&] {
    double sum = mean * mean;
    for (int i = m + 1; i <= N; ++i) {
      sum += theta[static_cast<size_t>(i)] * theta[static_cast<size_t>(i)] +
             previous[static_cast<size_t>(i)] * previous[static_cast<size_t>(i)];
    }
    return std::sqrt(sum);
  };
  const auto scale = [&](double f) {
    mean *= f;
    for (int i = m + 1; i <= N; ++i) {
      theta[static_cast<size_t>(i)] *= f;
      previous[static_cast<size_t>(i)] *= f;
    }
  };
  constexpr int64_t kEvery = 32;  // steps between renormalisations
  const int64_t half = std::max<int64_t>(kEvery, iterations / 2 / kEvery * kEvery);
  double logGrowth = 0;  // over the second half
  for (int64_t step = 1; step <= 2 * half; ++step) {
    mean = model::stepColumn(k, zone, N, mean, decay, 0.0, {theta.data(), phi.data(), previous.data()})
               .mixed;
    if (step % kEvery != 0) continue;
    const double size = norm();
    if (!(size > 0) || !std::isfinite(size)) return size > 0 ? INFINITY : 0.0;
    if (step > half) logGrowth += std::log(size);
    scale(1.0 / size);
  }
  return std::exp(logGrowth / static_cast<double>(half));
}

}  // namespace

double conservingGrowthPerStep(const Case& c, const DerivedNumbers& d, int m) {
  if (m < 0 || m >= c.nodeCount - 1) {
    return model::zoneDecay(model::timeStepFor(c.stepCount),
                            model::usedFraction(std::max(m, 1), c.nodeCount));
  }
  // The growth of the step's worst mode as the homogeneous run shows it:
  // power iteration through the model's own step, as many iterations as
  // the run has steps (at least 20 000, for the worst mode to take over).
  // Not the dense eigenvalues of its matrix: far from normal, they come out
  // of Eigen's kernels to some 1e-11 only, differently on every build, and
  // thirty thousand steps' growth makes that the fifth digit; the
  // iteration's arithmetic is the model's, the same bits everywhere.
  const int64_t iterations = std::clamp<int64_t>(c.stepCount, 20000, 200000);
  return conservingGrowthByIteration(c, d, m, iterations);
}

Stability analyseConservingStability(const Case& c, const DerivedNumbers& d, int m,
                                     int32_t turnovers) {
  Stability out;
  out.diffusionNumber = diffusionNumberOf(c, d);
  out.diffusionLimit = kDiffusionLimit;
  out.courant = courantOf(c, d);
  out.growthPerStep = conservingGrowthPerStep(c, d, m);
  // Over every step the run may take: to the limit, up to its turnovers.
  const double steps = static_cast<double>(c.stepCount) * std::max(1, turnovers);
  out.growthOverRunLog10 =
      out.growthPerStep > 0 ? steps * std::log10(out.growthPerStep) : -INFINITY;
  out.verdict = stabilityVerdict(out.growthOverRunLog10);
  return out;
}

double courantOf(const Case& c, const DerivedNumbers& d) {
  const double dt = static_cast<float>(1.0 / c.stepCount);
  const double dz = static_cast<float>(static_cast<double>(d.L) / c.nodeCount);
  return static_cast<double>(d.L) * dt / dz;
}

namespace {

// dt times the update's operator on the nodes below a zone of m nodes.
Band scaledOperator(const Case& c, const DerivedNumbers& d, int m) {
  const int N = c.nodeCount;
  const double dt = static_cast<float>(1.0 / c.stepCount);
  const double dz = static_cast<float>(static_cast<double>(d.L) / N);
  const double cD = static_cast<double>(d.K) / ((dz * 12.0) * dz);
  const double cA = static_cast<double>(d.L) / (dz * 12.0);
  Band b(N - m);
  forEachTerm(N, m, cD, cA, [&](int i, int j, double v) { b(i, j) += v * dt; });
  return b;
}

}  // namespace

bool provablyStable(const Case& c, const DerivedNumbers& d, int m) {
  // Half the margin of "marginal": what the eigenvalues' rounding could add
  // to a growth is far below it, so a case proven here is "stable" by them too.
  return m < c.nodeCount - 1 &&
         provablyWithin(scaledOperator(c, d, m), c.stepCount, std::log10(1.01) / 2);
}

Verdict stabilityVerdictOf(const Case& c, const DerivedNumbers& d, int m) {
  if (m >= c.nodeCount - 1) return stabilityVerdict(0);  // nothing below the zone is updated
  if (provablyStable(c, d, m)) return Verdict::kStable;
  return analyseStability(c, d, m).verdict;
}

Stability analyseStability(const Case& c, const DerivedNumbers& d, int m) {
  Stability out;
  const int N = c.nodeCount;
  const double dt = static_cast<float>(1.0 / c.stepCount);
  const double dz = static_cast<float>(static_cast<double>(d.L) / N);
  out.diffusionNumber = diffusionNumberOf(c, d);
  out.diffusionLimit = kDiffusionLimit;
  out.courant = courantOf(c, d);
  const double cD = static_cast<double>(d.K) / ((dz * 12.0) * dz);
  const double cA = static_cast<double>(d.L) / (dz * 12.0);
  double growth = 0;
  if (m < N - 1) {
    const Eigen::EigenSolver<Eigen::MatrixXd> solver(updateOperator(N, m, cD, cA), false);
    for (const Complex& lambda : solver.eigenvalues()) {
      growth = std::max(growth, adamsBashforthGrowth(lambda * dt));
    }
  } else {
    growth = 1;  // nothing below the zone is updated
  }
  out.growthPerStep = growth;
  out.growthOverRunLog10 = c.stepCount * std::log10(growth);
  out.verdict = stabilityVerdict(out.growthOverRunLog10);
  return out;
}

}  // namespace tssim

namespace tssim {

namespace {

// Von Neumann's analysis of the column's interior, the same fourth-order
// fluxes stepped by Adams–Bashforth: for the Fourier mode of wave number k,
// dt times the semi-discrete operator is z(k) = -(d/12)(2 cos 2k - 32 cos k
// + 30) - i (c/6)(8 sin k - sin 2k), d = K dt / dz^2 and c = L dt / dz; its
// growth over `steps` steps, log10, by a walk over k.
double interiorGrowthLog10(const Case& c, const DerivedNumbers& d, double steps) {
  const double dt = static_cast<float>(1.0 / c.stepCount);
  const double dz = static_cast<float>(static_cast<double>(d.L) / c.nodeCount);
  const double dn = static_cast<double>(d.K) * dt / (dz * dz);
  const double cn = static_cast<double>(d.L) * dt / dz;
  constexpr int kWaves = 128;
  double worst = 0;
  for (int w = 0; w <= kWaves; ++w) {
    const double k = 3.141592653589793 * w / kWaves;
    const Complex z(-(dn / 12) * (2 * std::cos(2 * k) - 32 * std::cos(k) + 30),
                    -(cn / 6) * (8 * std::sin(k) - std::sin(2 * k)));
    worst = std::max(worst, adamsBashforthGrowth(z));
  }
  return steps * std::log10(worst);
}

// Below this many cells under the zone the boundary rows are most of the
// column and only its whole step's matrix tells.
constexpr int kLongColumn = 16;

}  // namespace

Verdict stabilityVerdictOf(const Case& c, const DerivedNumbers& d, int m, Model model,
                           int32_t turnovers) {
  if (model == Model::kSeed) return stabilityVerdictOf(c, d, m);
  // For a long column, the interior's Fourier modes first, at a small part
  // of the cost: a mode that grows there grows in the run; an interior
  // stable with a margin within the diffusion limit is stable (its ends,
  // the zone's face and the outlet, damp). A short column is mostly its
  // ends: its whole step's matrix tells, and is small.
  // (StabilityVerdict.TheInteriorsVerdictIsTheStepsVerdict checks both
  // against the matrix.)
  if (c.nodeCount - m >= kLongColumn) {
    const double steps = static_cast<double>(c.stepCount) * std::max(1, turnovers);
    const double interior = interiorGrowthLog10(c, d, steps);
    if (stabilityVerdict(interior) == Verdict::kUnstable) return Verdict::kUnstable;
    if (interior <= std::log10(1.01) / 2 && diffusionNumberOf(c, d) <= kDiffusionLimit) {
      return Verdict::kStable;
    }
  }
  return analyseConservingStability(c, d, m, turnovers).verdict;
}

std::optional<int64_t> stableStepsFor(const Case& c, const DerivedNumbers& d, Model model,
                                      int32_t turnovers) {
  const auto stableAt = [&](int64_t steps) {
    Case trial = c;
    trial.stepCount = static_cast<int32_t>(steps);
    const int m = zoneCellsAtStepOne(trial, d);
    if (m < 1) return false;  // refused as zone_too_small whatever its stability
    return stabilityVerdictOf(trial, d, m, model, turnovers) == Verdict::kStable;
  };
  int64_t low = std::max<int64_t>(5, c.stepCount);
  if (stableAt(low)) return low;
  // The diffusion limit bounds the step from below: start there.
  const double n = c.nodeCount;
  const double byDiffusion =
      std::ceil(static_cast<double>(d.K) * n * n /
                (static_cast<double>(d.L) * static_cast<double>(d.L) * kDiffusionLimit));
  int64_t high = low;
  if (byDiffusion > static_cast<double>(low) && byDiffusion < 2147483647.0) {
    high = static_cast<int64_t>(byDiffusion);
  }
  while (!(high > low && stableAt(high))) {
    if (high > low) low = high;
    if (high >= INT32_MAX) return std::nullopt;
    high = std::min<int64_t>(INT32_MAX, high * 2);
  }
  // To within 1 %: an advice, not a boundary (each look is an eigenvalue
  // problem).
  while (high - low > std::max<int64_t>(1, high / 100)) {
    const int64_t mid = low + (high - low) / 2;
    (stableAt(mid) ? high : low) = mid;
  }
  return high;
}

}  // namespace tssim

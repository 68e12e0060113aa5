#include "operate/water_energy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "case/derivation.h"
#include "model/clones.h"
#include "tssim/design_figures.h"
#include "tssim/operate.h"

namespace tssim::operation {

WaterTable::WaterTable() {
  for (int i = 0; i < kPoints; ++i) {
    const double t = kLow + i;
    rhoC_[static_cast<size_t>(i)] =
        1000.0 * static_cast<double>(detail::waterDensity(t)) * 1000.0 * waterHeatCapacity(t);
  }
  for (size_t k = 1; k < energy_.size(); ++k) {
    energy_[k] = energy_[k - 1] + (rhoC_[k - 1] + rhoC_[k]) / 2;
  }
  for (size_t k = 0; k < energy_.size(); ++k) {
    inverse_[k] = 1.0 / rhoC_[k];
    slope_[k] = k + 1 < energy_.size() ? (rhoC_[k + 1] - rhoC_[k]) / rhoC_[k] : 0.0;
  }
  double narrowest = energy_[1] - energy_[0];
  for (size_t k = 1; k + 1 < energy_.size(); ++k) {
    narrowest = std::min(narrowest, energy_[k + 1] - energy_[k]);
  }
  int exponent = 0;
  std::frexp(narrowest, &exponent);  // narrowest = m 2^exponent, m in [1/2, 1)
  const double width = std::ldexp(1.0, exponent - 1);
  bucketInverse_ = std::ldexp(1.0, 1 - exponent);
  buckets_ = static_cast<int32_t>(std::ceil(energy_.back() / width)) + 1;
  if (buckets_ > static_cast<int32_t>(degreeOfBucket_.size())) std::abort();  // a table of ours
  size_t i = 0;
  for (int32_t k = 0; k < buckets_; ++k) {
    while (i + 2 < energy_.size() && energy_[i + 1] <= k * width) ++i;
    degreeOfBucket_[static_cast<size_t>(k)] = static_cast<int32_t>(i);
    nextOfBucket_[static_cast<size_t>(k)] = energy_[i + 1];
  }
}

namespace {

// The column's inverse, each cell alone (so that every vector width gives
// the same bits), built for the widest the processor has: no branch, the
// degree's values gathered by index.
struct Tables {
  const double *energy, *inverse, *slope, *rhoC;
  const int32_t* degreeOfBucket;
  const double* nextOfBucket;
  double bucketInverse, top, topRhoC, bottomRhoC, topInverse, bottomInverse;
  int32_t lastBucket;
};

TSSIM_CLONES void invert(const Tables& w, const double* __restrict e, double* __restrict t,
                         double* __restrict capacity, size_t n) {
  constexpr double low = WaterTable::kLow, high = WaterTable::kHigh;
  const double* __restrict energy = w.energy;
  const double* __restrict inverse = w.inverse;
  const double* __restrict slope = w.slope;
  const double* __restrict rhoC = w.rhoC;
  const int32_t* __restrict bucketDegree = w.degreeOfBucket;
  const double* __restrict bucketNext = w.nextOfBucket;
  const double bucketInverse = w.bucketInverse, top = w.top, last = w.lastBucket;
  const double topRhoC = w.topRhoC, bottomRhoC = w.bottomRhoC;
  const double topInverse = w.topInverse, bottomInverse = w.bottomInverse;
  for (size_t k = 0; k < n; ++k) {
    const double v = e[k];
    // The bucket, kept within the table (a NaN goes to the first).
    double b = v * bucketInverse;
    b = b > 0 ? b : 0;
    b = b < last ? b : last;
    // (The product is exact: the width is a power of two.) The bucket's
    // degree, or the next where its start is passed; kept within the table.
    const auto bucket = static_cast<int32_t>(b);
    int32_t i = bucketDegree[bucket] + (v >= bucketNext[bucket] ? 1 : 0);
    i = i < WaterTable::kPoints - 2 ? i : WaterTable::kPoints - 2;
    const double x = degreeOffset(v, energy[i], inverse[i], slope[i]);
    const double base = low + static_cast<double>(i);
    const double inside = base + x;
    const double dx = inside - base;
    const double c = rhoC[i] + dx * (rhoC[i + 1] - rhoC[i]);
    // Beyond the table's ends, ρ c held at its end's value.
    // (Both worked out for every cell, so that the choice is a select.)
    const double under = low + v * bottomInverse, over = high + (v - top) * topInverse;
    const bool below = !(v > 0), above = v >= top;
    const double inRange = above ? over : inside;
    t[k] = below ? under : inRange;
    capacity[k] = below ? bottomRhoC : above ? topRhoC : c;
  }
}

// The inverse of the cells whose energy is still within their cached
// degree: the closed form of invert from values read in order (vector
// loads, no gather), in blocks of kBlock cells; for each block whether any
// of its cells is not (they are then left to the caller), and whether any
// block has one.
constexpr size_t kBlock = DegreeCache::kBlock;
struct Cached {
  const double *start, *end, *inverse, *slope, *rhoC, *rhoCStep, *base;
};
// Cells [from, from + count) of the column, count at most kBlock; whether
// any left its degree.
template <size_t kCount>
inline int invertBlock(const Cached& c, const double* __restrict e, double* __restrict t,
                       double* __restrict capacity, size_t from, size_t count, double lo,
                       double hi, int& outside) {
  const double* __restrict start = c.start;
  const double* __restrict end = c.end;
  const double* __restrict inverse = c.inverse;
  const double* __restrict slope = c.slope;
  const double* __restrict rhoC = c.rhoC;
  const double* __restrict rhoCStep = c.rhoCStep;
  const double* __restrict base = c.base;
  int missed = 0, out = 0;
  const size_t last = from + (kCount > 0 ? kCount : count);
  for (size_t k = from; k < last; ++k) {
    const double v = e[k];
    const bool hit = v >= start[k] && v < end[k];
    missed |= hit ? 0 : 1;
    const double inside = base[k] + degreeOffset(v, start[k], inverse[k], slope[k]);
    const double dx = inside - base[k];
    t[k] = inside;
    capacity[k] = rhoC[k] + dx * rhoCStep[k];
    out |= !hit || (inside >= lo && inside <= hi) ? 0 : 1;
  }
  outside |= out;
  return missed;
}
TSSIM_CLONES bool invertCached(const Cached& c, const double* __restrict e, double* __restrict t,
                               double* __restrict capacity, size_t n, double lo, double hi,
                               int& outside, uint8_t* __restrict blockMissed) {
  int missed = 0, out = 0;
  size_t b = 0;
  for (; (b + 1) * kBlock <= n; ++b) {
    const int m = invertBlock<kBlock>(c, e, t, capacity, b * kBlock, kBlock, lo, hi, out);
    blockMissed[b] = static_cast<uint8_t>(m);
    missed |= m;
  }
  if (b * kBlock < n) {
    const int m = invertBlock<0>(c, e, t, capacity, b * kBlock, n - b * kBlock, lo, hi, out);
    blockMissed[b] = static_cast<uint8_t>(m);
    missed |= m;
  }
  outside = out;
  return missed != 0;
}

}  // namespace

void DegreeCache::resize(size_t n) {
  // An empty degree (start above end): every cell is looked up at first.
  start.assign(n, 1.0);
  end.assign(n, 0.0);
  inverse.assign(n, 0.0);
  slope.assign(n, 0.0);
  rhoC.assign(n, 0.0);
  rhoCStep.assign(n, 0.0);
  base.assign(n, 0.0);
  blockMissed.assign(n / kBlock + 1, 0);
}

bool WaterTable::temperatures(const double* e, double* t, double* capacity, size_t n,
                              DegreeCache& cache, double lo, double hi) const {
  const Cached c{cache.start.data(), cache.end.data(),  cache.inverse.data(),
                 cache.slope.data(), cache.rhoC.data(), cache.rhoCStep.data(),
                 cache.base.data()};
  int outside = 0;
  if (!invertCached(c, e, t, capacity, n, lo, hi, outside, cache.blockMissed.data())) {
    return outside != 0;
  }
  // The cells outside their degree (their figures above are not theirs,
  // nor counted in `outside`), in the blocks that have them: looked up, by
  // invert's own steps.
  for (size_t k = 0; k < n; ++k) {
    if (k % kBlock == 0 && cache.blockMissed[k / kBlock] == 0) {
      k += kBlock - 1;
      continue;
    }
    const double v = e[k];
    if (v >= cache.start[k] && v < cache.end[k]) continue;
    if (!(v > 0) || !(v < energy_.back())) {
      // Beyond the table's ends (no degree kept).
      temperatures(e + k, t + k, capacity + k, 1);
      outside |= t[k] >= lo && t[k] <= hi ? 0 : 1;
      cache.start[k] = 1.0;
      cache.end[k] = 0.0;
      continue;
    }
    const auto bucket = static_cast<size_t>(v * bucketInverse_);
    size_t i = static_cast<size_t>(degreeOfBucket_[bucket]) + (v >= nextOfBucket_[bucket] ? 1 : 0);
    i = std::min<size_t>(i, kPoints - 2);
    const double base = kLow + static_cast<double>(i);
    const double inside = base + degreeOffset(v, energy_[i], inverse_[i], slope_[i]);
    const double dx = inside - base;
    const double step = rhoC_[i + 1] - rhoC_[i];
    t[k] = inside;
    capacity[k] = rhoC_[i] + dx * step;
    outside |= inside >= lo && inside <= hi ? 0 : 1;
    cache.start[k] = energy_[i];
    cache.end[k] = energy_[i + 1];
    cache.inverse[k] = inverse_[i];
    cache.slope[k] = slope_[i];
    cache.rhoC[k] = rhoC_[i];
    cache.rhoCStep[k] = step;
    cache.base[k] = base;
  }
  return outside != 0;
}

void WaterTable::temperatures(const double* e, double* t, double* capacity, size_t n) const {
  const Tables w{
      energy_.data(),       inverse_.data(),  slope_.data(),  rhoC_.data(), degreeOfBucket_.data(),
      nextOfBucket_.data(), bucketInverse_,   energy_.back(), rhoC_.back(), rhoC_.front(),
      inverse_.back(),      inverse_.front(), buckets_ - 1};
  invert(w, e, t, capacity, n);
}

const WaterTable& WaterTable::get() {
  static const WaterTable table;
  return table;
}

double WaterTable::energy(double t) const {
  if (!(t > kLow)) return rhoC_.front() * (t - kLow);
  if (t >= kHigh) return energy_.back() + rhoC_.back() * (t - kHigh);
  const auto i = static_cast<size_t>(t - kLow);
  const double x = (t - kLow) - static_cast<double>(i);
  const double slope = rhoC_[i + 1] - rhoC_[i];
  return energy_[i] + x * (rhoC_[i] + 0.5 * slope * x);
}

double WaterTable::temperature(double e) const {
  if (!(e > 0)) return kLow + e * inverse_.front();
  if (e >= energy_.back()) return kHigh + (e - energy_.back()) * inverse_.back();
  // The degree that holds it: the energies increase.
  const auto at = std::upper_bound(energy_.begin(), energy_.end(), e) - energy_.begin() - 1;
  return within(static_cast<size_t>(at), e);
}

double lnExact(double x) {
  // ln x = 2 atanh(s), s = (x - 1) / (x + 1): a series of fixed operations,
  // the same bits everywhere (what a C library's log does not promise).
  // (The odd numbers' reciprocals once, so that a term is a product.)
  static const std::array<double, 200> perOdd = [] {
    std::array<double, 200> r{};
    for (size_t i = 0; i < r.size(); ++i) r[i] = 1.0 / static_cast<double>(2 * i + 1);
    return r;
  }();
  const double s = (x - 1.0) / (x + 1.0), s2 = s * s;
  // Within |s| <= 1/8 (x from 0.78 to 1.29: every temperature of a tank
  // against its ambient) twelve terms, by Horner's rule from the last: the
  // next is below s^25 / 25 < 1e-23 of s. No loop to leave.
  if (s2 <= 1.0 / 64) {
    double p = perOdd[11];
    for (int i = 10; i >= 0; --i) p = perOdd[static_cast<size_t>(i)] + s2 * p;
    return 2.0 * (s * p);
  }
  double term = s, sum = 0;
  for (int n = 1; n < 400; n += 2) {
    const double add = term * perOdd[static_cast<size_t>(n / 2)];
    sum += add;
    if (std::fabs(add) <= 1e-17 * std::fabs(sum)) break;
    term *= s2;
  }
  return 2.0 * sum;
}

}  // namespace tssim::operation

namespace tssim {

double waterEnergy(double t, double ambient) {
  return operation::absoluteEnergy(t) - operation::absoluteEnergy(ambient);
}

double waterTemperature(double energy, double ambient) {
  return operation::temperatureOf(energy + operation::absoluteEnergy(ambient));
}

}  // namespace tssim

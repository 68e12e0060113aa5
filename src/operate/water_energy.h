#pragma once
// The energy of water per cubic metre and its inverse, in the operation
// model's own form: measured from -20 °C (the model subtracts the ambient's
// where it reports heat), so that a cell's energy needs no second term.
//
// ρ c is taken at every whole degree from -20 to 120 °C (ρ the project's
// density of water, c the IAPWS-95 heat capacity, held at its table's ends
// beyond 0 and 100 °C) and is linear between: e is then exactly quadratic
// within each degree, its integral and inverse closed forms, and the same
// bits on every machine.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tssim::operation {

// Each cell's degree and that degree's values, kept from the last inverse
// of the column: a cell's energy stays within one degree for many steps,
// so the inverse reads them in order instead of gathering them by index.
struct DegreeCache {
  static constexpr size_t kBlock = 64;  // cells a block (whether any left its degree)
  std::vector<double> start, end, inverse, slope, rhoC, rhoCStep, base;
  std::vector<uint8_t> blockMissed;
  void resize(size_t n);
};

// How far above its degree's start the temperature of energy e lies, the
// degree starting at energy `start` with 1 / (ρ c) `inverse` (1 / b) and
// (ρ c)' / (ρ c) `slope` (a / b): the root of a x²/2 + b x = r, r = e -
// start, as its series in eps = a r / b², x = (r / b)(1 - eps/2 + eps²/2 -
// 5 eps³/8): |a / b| is some 1e-3 a degree at most, so the next term is
// below 1e-12 K, and there is no square root to wait for. Every inverse of
// the table takes it, so that each gives the same bits.
inline double degreeOffset(double e, double start, double inverse, double slope) {
  const double r = (e - start) * inverse;  // r / b
  const double eps = slope * r;            // a r / b²
  return r * (1.0 - eps * (0.5 - eps * (0.5 - 0.625 * eps)));
}

class WaterTable {
 public:
  static constexpr int kLow = -20, kHigh = 120;
  static constexpr int kPoints = kHigh - kLow + 1;

  // The one table, made on first use (immutable after).
  static const WaterTable& get();

  // ρ c in J/(m³ K) at t °C.
  double rhoC(double t) const {
    if (!(t > kLow) || !(t < kHigh)) return t >= kHigh ? rhoC_.back() : rhoC_.front();
    const auto i = static_cast<size_t>(t - kLow);
    const double x = (t - kLow) - static_cast<double>(i);
    return rhoC_[i] + x * (rhoC_[i + 1] - rhoC_[i]);
  }
  // ∫ ρ c dT from -20 °C to t, J/m³; and the t of an energy.
  double energy(double t) const;
  double temperature(double energy) const;
  // The same inverse without a branch or a search, for a whole column at
  // once: the degree from a table over energies in steps no wider than the
  // narrowest degree (so a step holds at most one degree's start), then the
  // degree's own closed form: the same bits as `temperature`. `capacity`
  // gets each cell's ρ c.
  void temperatures(const double* e, double* t, double* capacity, size_t n) const;
  // The same bits, each cell's degree taken from `cache` where its energy is
  // still within it (and the cache made anew for the others); whether any
  // temperature is outside [lo, hi] or not a number.
  bool temperatures(const double* e, double* t, double* capacity, size_t n, DegreeCache& cache,
                    double lo, double hi) const;
  // One energy's, by the same path (the same bits as `temperature`).
  double temperatureOfOne(double e, double& capacity) const {
    double t = 0;
    temperatures(&e, &t, &capacity, 1);
    return t;
  }
  // The same, quicker where `guess` is within a degree of the answer: the
  // same bits.
  // `capacity` takes its rho c.
  double temperatureNear(double e, double guess, double& capacity) const {
    if (!(guess > kLow) || !(guess < kHigh - 1)) {
      const double t = temperature(e);
      capacity = rhoC(t);
      return t;
    }
    auto i = static_cast<size_t>(guess - kLow);
    if (e < energy_[i]) {
      if (i == 0 || e < energy_[i - 1]) return temperatureNear(e, temperature(e), capacity);
      --i;
    } else if (e >= energy_[i + 1]) {
      if (i + 2 >= energy_.size() || e >= energy_[i + 2]) {
        return temperatureNear(e, temperature(e), capacity);
      }
      ++i;
    }
    const double x = within(i, e) - (kLow + static_cast<double>(i));
    capacity = rhoC_[i] + x * (rhoC_[i + 1] - rhoC_[i]);
    return kLow + static_cast<double>(i) + x;
  }

 private:
  WaterTable();
  // The temperature of energy e in degree i (degreeOffset).
  double within(size_t i, double e) const {
    return kLow + static_cast<double>(i) + degreeOffset(e, energy_[i], inverse_[i], slope_[i]);
  }
  std::array<double, kPoints> rhoC_{};     // J/(m³ K) at kLow + i
  std::array<double, kPoints> energy_{};   // ∫ from kLow to kLow + i, J/m³
  std::array<double, kPoints> inverse_{};  // 1 / (ρ c) at kLow + i
  std::array<double, kPoints> slope_{};    // the degree's (ρ c)' / (ρ c)
  // Buckets of energy from 0 to the table's end, their width a power of two
  // no wider than the narrowest degree (so that v / width is exact, and a
  // bucket holds at most one degree's start): the degree whose start is at
  // or below the bucket's, and the next degree's start.
  double bucketInverse_ = 0;  // 1 / the bucket's width, a power of two
  std::array<int32_t, 4 * kPoints> degreeOfBucket_{};
  std::array<double, 4 * kPoints> nextOfBucket_{};
  int32_t buckets_ = 0;
};

// The density of water, g/cm³, at t °C: the project's polynomial
// (detail::waterDensity) in double throughout, so that the buoyancy pass
// sees a difference of a microkelvin (the float form rounds away some
// millikelvin, and leaves such inversions standing).
inline double densityOf(double t) {
  double r = (t * 6.72307e-5 + 0.999868) - (t * 8.87995e-6) * t;
  r = r + ((t * 8.0389e-8) * t) * t;
  return r - (((t * 4.78507e-10) * t) * t) * t;
}

inline double rhoC(double t) {
  return WaterTable::get().rhoC(t);
}
inline double absoluteEnergy(double t) {
  return WaterTable::get().energy(t);
}
inline double temperatureOf(double e) {
  return WaterTable::get().temperature(e);
}

// The natural logarithm, the same bits on every machine.
double lnExact(double x);

}  // namespace tssim::operation

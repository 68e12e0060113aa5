// The energy of water per cubic metre, e(T) = ∫ ρ c dT, and its inverse.
//
// ρ c is taken at every whole degree from -20 to 120 °C (ρ the project's
// density of water, c the IAPWS-95 heat capacity, held at its table's ends
// beyond 0 and 100 °C) and is linear between: e is then exactly quadratic
// within each degree, its integral and inverse closed forms, and the same
// bits on every machine.

#include <algorithm>
#include <array>
#include <cmath>

#include "case/derivation.h"
#include "operate/water_energy.h"
#include "tssim/design_figures.h"
#include "tssim/operate.h"

namespace tssim::operation {
namespace {

constexpr int kLow = -20, kHigh = 120;
constexpr int kPoints = kHigh - kLow + 1;

struct Table {
  std::array<double, kPoints> rhoC{};    // J/(m³ K) at kLow + i
  std::array<double, kPoints> energy{};  // ∫ from kLow to kLow + i, J/m³
};

const Table& table() {
  static const Table t = [] {
    Table out;
    for (int i = 0; i < kPoints; ++i) {
      const double temp = kLow + i;
      out.rhoC[static_cast<size_t>(i)] = 1000.0 * static_cast<double>(detail::waterDensity(temp)) *
                                         1000.0 * waterHeatCapacity(temp);
    }
    for (int i = 1; i < kPoints; ++i) {
      const auto k = static_cast<size_t>(i);
      out.energy[k] = out.energy[k - 1] + (out.rhoC[k - 1] + out.rhoC[k]) / 2;
    }
    return out;
  }();
  return t;
}

}  // namespace

double rhoC(double t) {
  const Table& k = table();
  if (!(t > kLow)) return k.rhoC.front();
  if (t >= kHigh) return k.rhoC.back();
  const auto i = static_cast<size_t>(std::floor(t - kLow));
  const double x = (t - kLow) - static_cast<double>(i);
  return k.rhoC[i] + x * (k.rhoC[i + 1] - k.rhoC[i]);
}

double absoluteEnergy(double t) {
  const Table& k = table();
  if (!(t > kLow)) return k.rhoC.front() * (t - kLow);
  if (t >= kHigh) return k.energy.back() + k.rhoC.back() * (t - kHigh);
  const auto i = static_cast<size_t>(std::floor(t - kLow));
  const double x = (t - kLow) - static_cast<double>(i);
  const double slope = k.rhoC[i + 1] - k.rhoC[i];
  return k.energy[i] + x * (k.rhoC[i] + 0.5 * slope * x);
}

double temperatureOf(double energy) {
  const Table& k = table();
  if (!(energy > 0)) return kLow + energy / k.rhoC.front();
  if (energy >= k.energy.back()) return kHigh + (energy - k.energy.back()) / k.rhoC.back();
  // The degree that holds it: the energies increase.
  const auto at = std::upper_bound(k.energy.begin(), k.energy.end(), energy) - k.energy.begin() - 1;
  const auto i = static_cast<size_t>(at);
  const double rest = energy - k.energy[i];
  const double b = k.rhoC[i], a = k.rhoC[i + 1] - k.rhoC[i];
  // a x²/2 + b x = rest, in the form that keeps its digits for small a.
  const double x = 2.0 * rest / (b + std::sqrt(b * b + 2.0 * a * rest));
  return kLow + static_cast<double>(i) + x;
}

double lnExact(double x) {
  // ln x = 2 atanh(s), s = (x - 1) / (x + 1): a series of fixed operations,
  // the same bits everywhere (what a C library's log does not promise).
  const double s = (x - 1.0) / (x + 1.0), s2 = s * s;
  double term = s, sum = 0;
  for (int n = 1; n < 400; n += 2) {
    const double add = term / n;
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

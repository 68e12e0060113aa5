#include "operate/water_energy.h"

#include <algorithm>

#include "case/derivation.h"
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
  if (!(e > 0)) return kLow + e / rhoC_.front();
  if (e >= energy_.back()) return kHigh + (e - energy_.back()) / rhoC_.back();
  // The degree that holds it: the energies increase.
  const auto at = std::upper_bound(energy_.begin(), energy_.end(), e) - energy_.begin() - 1;
  return within(static_cast<size_t>(at), e);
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

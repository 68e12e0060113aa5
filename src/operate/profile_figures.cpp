#include "operate/profile_figures.h"

#include <algorithm>
#include <cmath>

#include "operate/water_energy.h"

namespace tssim::operation {

std::optional<double> mixNumber(std::span<const double> temps, double dz) {
  const auto [lo, hi] = std::minmax_element(temps.begin(), temps.end());
  if (*hi - *lo <= 1e-6) return std::nullopt;
  // Defined for a profile warmer above than below (or level): one stable in
  // density only (water below 4 °C, the denser the warmer) has none.
  for (size_t j = 0; j + 1 < temps.size(); ++j) {
    if (temps[j] < temps[j + 1]) return std::nullopt;
  }
  // Energies per unit area from the minimum (the reference cancels), the
  // moment about the bottom; H the depth.
  const size_t n = temps.size();
  const double H = dz * static_cast<double>(n);
  const double eLo = absoluteEnergy(*lo), eHi = absoluteEnergy(*hi);
  double total = 0, moment = 0;
  for (size_t j = 0; j < n; ++j) {
    const double e = (absoluteEnergy(temps[j]) - eLo) * dz;
    total += e;
    moment += e * (H - (static_cast<double>(j) + 0.5) * dz);
  }
  // Stratified: the maximum's layer on top, as deep as the energy needs.
  const double hot = total / (eHi - eLo);
  const double stratified = (eHi - eLo) * (H * H - (H - hot) * (H - hot)) / 2;
  const double mixed = total * H / 2;
  if (!(std::fabs(stratified - mixed) > 0)) return std::nullopt;
  // Within [0, 1] for such a profile (the two-layer tank has the largest
  // moment of its energy, the mixed one the least of a profile warmer
  // above): held there against rounding.
  return std::clamp((stratified - moment) / (stratified - mixed), 0.0, 1.0);
}

double thermoclineThickness(std::span<const double> temps, double dz) {
  const auto range = std::minmax_element(temps.begin(), temps.end());
  const double lo = *range.first, hi = *range.second;
  const double span = hi - lo;
  if (span <= 1e-6) return 0;
  // Theta from the bottom's end of the span to the top's: where the top is
  // the warmer, theta = (T - min) / span, else (max - T) / span.
  const bool warmTop = temps.front() >= temps.back();
  const size_t n = temps.size();
  const auto theta = [&](size_t j) {
    return warmTop ? (temps[j] - lo) / span : (hi - temps[j]) / span;
  };
  const auto height = [&](double j) { return dz * (static_cast<double>(n) - 0.5 - j); };
  // From the top down, the first place theta falls through each level.
  const auto crossing = [&](double level) {
    if (theta(0) < level) return height(0);
    for (size_t j = 1; j < n; ++j) {
      if (theta(j) < level) {
        const double a = theta(j - 1), b = theta(j);
        return height(static_cast<double>(j - 1) + (a - level) / (a - b));
      }
    }
    return height(static_cast<double>(n - 1));
  };
  return std::fabs(crossing(0.9) - crossing(0.1));
}

double exergy(std::span<const double> temps, double cellVolume, double ambient) {
  const double t0 = ambient + 273.15;
  double sum = 0;
  for (double t : temps) {
    const double k = t + 273.15;
    sum += rhoC(t) * cellVolume * ((k - t0) - t0 * lnExact(k / t0));
  }
  return sum;
}

OperationSample sampleOf(const Column& column, const Operation& op, const ScheduleRow& r) {
  OperationSample s;
  const std::span<const double> t = column.temperatures();
  const bool twoPorts = op.ports.size() == 2 && op.ports[0].name == "top";
  if (twoPorts) {
    s.flowRate = r.flow[0];
  } else {
    for (double q : r.flow) s.flowRate += q > 0 ? q : 0;
  }
  s.inletTemp = column.inletTemperature(r);
  s.outletTemp = column.outletTemperature(r);
  s.topTemp = t.front();
  s.bottomTemp = t.back();
  double mean = 0;
  for (double v : t) mean += v;
  s.meanTemp = mean / static_cast<double>(t.size());
  s.energyKWh = column.energyAboveAmbient() / 3.6e6;
  s.lossKW = column.lossWatts() / 1000;
  s.mix = mixNumber(t, column.cellHeight());
  s.thermoclineM = thermoclineThickness(t, column.cellHeight());
  s.exergyKWh = exergy(t, column.cellVolume(), op.tank.ambientTemp) / 3.6e6;
  s.profile.assign(t.begin(), t.end());
  return s;
}

}  // namespace tssim::operation

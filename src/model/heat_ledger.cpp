// The seed's run written plainly, step by step as the model takes it (the
// same zone, the same kernel, so the same bits), keeping the terms of its
// heat balance as it goes.

#include "tssim/heat_ledger.h"

#include <cmath>
#include <memory>
#include <vector>

#include "model/mixing_zone.h"
#include "model/profile_capture.h"
#include "model/tank_model.h"
#include "model/tank_state.h"
#include "model/update_kernel.h"
#include "model/zone_schedule.h"

namespace tssim {
namespace {

// The face sums at face k of theta t (ghosts in place).
double faceG(const double* t, int k) {
  return ((t[k - 1] - 15.0 * t[k]) + 15.0 * t[k + 1]) - t[k + 2];
}
double faceF(const double* t, int k) {
  return ((-t[k - 1] + 7.0 * t[k]) + 7.0 * t[k + 1]) - t[k + 2];
}

// What crosses the column's end faces in a step, per unit time (node sums).
struct FaceFluxes {
  double topDiffusion = 0, topAdvection = 0, bottomDiffusion = 0, bottomAdvection = 0;
  double rounding = 0;  // Σ of each node's float D - A less its exact value
};

struct LedgerState {
  model::TankState s;
  std::vector<double> next, half;
  // The top-face fluxes of the previous step at every face from its zone
  // down, and each node's rounding then: a step's previous terms are the
  // previous step's at its own nodes.
  std::vector<double> previousTopDiffusion, previousTopAdvection, previousRounding, rounding;
  FaceFluxes previous;  // its bottom fluxes
};

}  // namespace

double HeatLedger::sum() const {
  return topDiffusion + topAdvection + bottomDiffusion + outflow + zoneMean + adamsBashforth +
         floatTerms + stepCount + singlePrecision;
}

std::optional<HeatLedger> seedHeatLedger(const Case& c, const Derivation& d) {
  if (d.refusal || model::checkModelLimits(c, d)) return std::nullopt;
  const int n = c.nodeCount;
  const auto slots = static_cast<size_t>(n) + 3;
  auto st = std::make_unique<LedgerState>();
  model::TankState& s = st->s;
  s.timeStep = model::timeStepFor(c.stepCount);
  s.nodeSpacing = static_cast<float>(static_cast<double>(d.numbers.L) / n);
  const model::UpdateConstants k =
      model::makeUpdateConstants(d.numbers.K, d.numbers.L, s.nodeSpacing, s.timeStep);
  const double dt = k.timeStep;
  st->next.assign(slots, 0.0);
  st->half.assign(slots, 0.0);
  for (auto* v : {&st->previousTopDiffusion, &st->previousTopAdvection, &st->previousRounding,
                  &st->rounding}) {
    v->assign(slots, 0.0);
  }
  model::ZoneSchedule schedule(
      n, model::zoneDepthAtStart(model::mixingCorrelation(c.inletShape), d.numbers.Ar, d.numbers.L),
      s.timeStep, c.stepCount);
  HeatLedger ledger;
  double* t = s.theta.data();
  for (int32_t step = 1; step <= c.stepCount; ++step) {
    s.stepNumber = step;
    const int m = schedule.zoneAt(step);
    s.mixingNodeCount = static_cast<int16_t>(m);
    double sum = 0.0;
    for (int i = 2; i <= m; ++i) sum = sum + t[i];
    double zoneHeld = 0.0;
    for (int i = 1; i <= m; ++i) zoneHeld += t[i];
    const float fraction = model::usedFraction(m, n);
    model::finishMixingZone(s, sum, fraction, model::zoneDecay(s.timeStep, fraction));
    const double mean = s.zoneMean, mixed = s.mixedTheta;
    // What a well-mixed zone of this mean gives the column: the inflow less
    // what it keeps.
    const double zoneGave = n * dt - m * (mixed - mean);
    ledger.zoneMean += (m * mean - zoneHeld) / n;
    if (m < n - 1) {
      t[n + 1] = t[n - 1];
      t[n + 2] = t[n - 2];
      model::setZoneBoundary(t, m, mixed);
      FaceFluxes now;
      now.topDiffusion = -k.diffusionFactor * faceG(t, m);
      now.topAdvection = k.advectionFactor * faceF(t, m);
      now.bottomDiffusion = k.diffusionFactor * faceG(t, n);
      now.bottomAdvection = -k.advectionFactor * faceF(t, n);
      for (int i = m + 1; i <= n; ++i) {
        const double d2 =
            ((((-t[i - 2] + 16.0 * t[i - 1]) - 30.0 * t[i]) + 16.0 * t[i + 1]) - t[i + 2]);
        const double d1 = ((t[i - 2] - 8.0 * t[i - 1]) + 8.0 * t[i + 1]) - t[i + 2];
        const float df = static_cast<float>(k.diffusionFactor * d2);
        const float af = static_cast<float>(k.advectionFactor * d1);
        const double r = (static_cast<double>(df) - static_cast<double>(af)) -
                         (k.diffusionFactor * d2 - k.advectionFactor * d1);
        st->rounding[static_cast<size_t>(i)] = r;
        now.rounding += r;
      }
      // The previous step's fluxes at this step's top face (its zone may
      // have grown since: the nodes it absorbed leave the sum).
      FaceFluxes before = st->previous;
      before.topDiffusion = st->previousTopDiffusion[static_cast<size_t>(m)];
      before.topAdvection = st->previousTopAdvection[static_cast<size_t>(m)];
      before.rounding = 0;
      for (int i = m + 1; i <= n; ++i)
        before.rounding += st->previousRounding[static_cast<size_t>(i)];
      ledger.topDiffusion += dt * now.topDiffusion / n;
      ledger.topAdvection += (dt * now.topAdvection - zoneGave) / n;
      ledger.bottomDiffusion += dt * now.bottomDiffusion / n;
      ledger.outflow += dt * now.bottomAdvection / n;
      ledger.adamsBashforth +=
          0.5 * dt *
          ((now.topDiffusion - before.topDiffusion) + (now.topAdvection - before.topAdvection) +
           (now.bottomDiffusion - before.bottomDiffusion) +
           (now.bottomAdvection - before.bottomAdvection)) /
          n;
      ledger.floatTerms += dt * (1.5 * now.rounding - 0.5 * before.rounding) / n;
      // Every face's top fluxes, for the next step's previous terms.
      for (int f = m; f <= n; ++f) {
        st->previousTopDiffusion[static_cast<size_t>(f)] = -k.diffusionFactor * faceG(t, f);
        st->previousTopAdvection[static_cast<size_t>(f)] = k.advectionFactor * faceF(t, f);
      }
      st->previous = now;
      st->previousRounding = st->rounding;
      if (!model::updateNodesScalar(t, st->next.data(), nullptr, nullptr, st->half.data(), m + 1, n,
                                    k)) {
        return std::nullopt;
      }
      for (int i = m + 1; i <= n; ++i) t[i] = st->next[static_cast<size_t>(i)];
    } else {
      // The zone covers all but the outlet node, which stays as it is: what
      // the zone gave goes nowhere.
      ledger.topAdvection -= zoneGave / n;
    }
    for (int i = 1; i <= m; ++i) t[i] = mixed;
    s.outflowSum = t[n] * static_cast<double>(s.timeStep) + s.outflowSum;
    ledger.outflow += t[n] * dt;
    if (!std::isfinite(s.outflowSum)) return std::nullopt;
  }
  double held = 0;
  for (int i = 1; i <= n; ++i) held += t[i];
  held /= n;
  const float eta1 = model::meanExcessTheta(s, n);
  if (!std::isfinite(eta1)) return std::nullopt;
  ledger.stepCount = static_cast<double>(c.stepCount) * dt - 1.0;
  ledger.singlePrecision = static_cast<double>(eta1) - held;
  return ledger;
}

}  // namespace tssim

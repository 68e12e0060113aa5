#include "model/time_loop.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "model/mixing_zone.h"
#include "model/zone_sum.h"

namespace tssim::model {
namespace {

// The serial sum theta[2] + ... + theta[uniform] when all of them hold `value`.
double uniformZoneSum(double value, int uniform) {
  return uniform >= 2 ? addRepeatedly(0.0, value, uniform - 1) : 0.0;
}

}  // namespace

TimeLoop::TimeLoop(const Case& c, const Derivation& d, UpdateKernel kernel)
    : s_(std::make_unique<TankState>()),
      buffers_(std::make_unique<UpdateBuffers>()),
      scratch_(std::make_unique<TermScratch>()),
      nodeCount_(c.nodeCount),
      kernel_(kernel),
      rangedKernel_(rangedFormOf(kernel)),
      schedule_(c.nodeCount,
                zoneDepthAtStart(mixingCorrelation(c.inletShape), d.numbers.Ar, d.numbers.L),
                timeStepFor(c.stepCount), c.stepCount) {
  initTankState(c, d);
}

void TimeLoop::initTankState(const Case& c, const Derivation& d) {
  TankState& s = *s_;  // theta, thetaNew and the terms all start at 0
  s.timeStep = timeStepFor(c.stepCount);
  s.nodeSpacing = static_cast<float>(static_cast<double>(d.numbers.L) / c.nodeCount);
  constants_ = makeUpdateConstants(d.numbers.K, d.numbers.L, s.nodeSpacing, s.timeStep);
  current_ = buffers_->theta0.data();
  other_ = buffers_->theta1.data();
  zoneEnd_ = c.nodeCount;  // before step 1 every node holds 0
  zoneValue_ = 0.0;
}

template <bool kRange>
bool TimeLoop::advance() {
  TankState& s = *s_;
  ++s.stepNumber;
  computeMixingZone();
  bool finite = std::isfinite(s.mixedTheta);
  const bool updates = s.mixingNodeCount < nodeCount_ - 1;
  keepJoinedTerms(updates);
  if constexpr (kRange) rangeWidened_ = updates;
  if (updates) {
    setBottomGhosts();
    setZoneBoundary(current_, s.mixingNodeCount, s.mixedTheta);
    finite = updateBelowZone<kRange>() && finite;
    copyBack();
  }
  // When m = N-1 nothing below the zone is computed: node N keeps its last
  // value, and so do the ghosts and the previous terms.
  sumNextZoneAhead();
  fillMixingZone();
  return finite;
}

void TimeLoop::computeMixingZone() {
  TankState& s = *s_;
  const int N = nodeCount_;
  // m from the run's table; the fraction stored is the one used, m / N.
  s.mixingNodeCount = static_cast<int16_t>(schedule_.zoneAt(s.stepNumber));
  const int m = s.mixingNodeCount;
  // The serial sum of theta[2..m]: nodes 2..zoneEnd hold one value, so that
  // part goes binade by binade (and was usually done one step ahead); the
  // nodes that joined the zone in this step follow one by one.
  const int uniform = std::min(m, zoneEnd_);
  double sum = aheadStep_ == s.stepNumber && aheadUniform_ == uniform
                   ? aheadSum_
                   : uniformZoneSum(zoneValue_, uniform);
  for (int i = std::max(uniform + 1, 2); i <= m; ++i) sum = sum + current_[i];
  // The fraction m / N and the decay depend on m alone (dt is fixed), so
  // they are worked out once for each zone size the run meets.
  if (m != decayNodes_) {
    decayNodes_ = m;
    fraction_ = usedFraction(m, N);
    decay_ = zoneDecay(s.timeStep, fraction_);
  }
  finishMixingZone(s, sum, fraction_, decay_);
}

void TimeLoop::sumNextZoneAhead() {
  // The next step's sum of its uniform nodes needs only this step's mixed
  // theta and the next zone size. It is a chain of dependent operations,
  // issued after the update: the update's instructions, ready at once, then
  // do not wait behind it to retire in order, and the chain overlaps the
  // bookkeeping of the step's end instead (a few per cent at N = 100).
  const TankState& s = *s_;
  if (s.stepNumber == INT32_MAX) return;
  const int32_t next = s.stepNumber + 1;
  const int nextUniform = std::min<int>(s.mixingNodeCount, schedule_.zoneAt(next));
  aheadStep_ = next;
  aheadUniform_ = nextUniform;
  aheadSum_ = uniformZoneSum(s.mixedTheta, nextUniform);
}

void TimeLoop::setBottomGhosts() {
  // The mirror about node N gives the outlet zero gradient. The values are
  // those at the start of the step, taken before the zone's boundary values
  // are written: at m = N-2 the ghost keeps the old theta[N-2].
  const int N = nodeCount_;
  current_[N + 1] = thetaAt(N - 1);
  current_[N + 2] = thetaAt(N - 2);
}

template <bool kRange>
bool TimeLoop::updateBelowZone() {
  TankState& s = *s_;
  const int N = nodeCount_;
  // The terms are not stored here: see keepJoinedTerms.
  const int first = s.mixingNodeCount + 1;
  termsFrom_ = first;
  double* half = buffers_->halfPrevious.data();
  if constexpr (kRange) {
    return rangedKernel_(current_, other_, half, first, N, constants_, range_->columnLanes(),
                         range_->nextColumnLanes());
  } else {
    return kernel_(current_, other_, nullptr, nullptr, half, first, N, constants_);
  }
}

void TimeLoop::keepJoinedTerms(bool updates) {
  // The update does not store D and A: only the state shows them, and each
  // node's are those of its last update. The nodes of the last update,
  // termsFrom_..N, had their inputs in what is now the other buffer, intact
  // until this step's update writes it; those that this step will not
  // update again (they joined the zone, or nothing is updated) get theirs
  // worked out now, by the same kernel, so with the same bits.
  if (termsFrom_ < 0) return;
  const int through = updates ? s_->mixingNodeCount : nodeCount_;
  if (through >= termsFrom_) workOutTerms(termsFrom_, through);
  if (!updates) termsFrom_ = -1;
}

void TimeLoop::workOutTerms(int first, int last) {
  UpdateBuffers& b = *buffers_;
  // New theta and half-terms go to scratch; only D and A are kept.
  kernel_(other_, scratch_->theta.data(), b.diffusion.data(), b.advection.data(),
          scratch_->halfPrevious.data(), first, last, constants_);
}

void TimeLoop::copyBack() {
  // The updated buffer becomes theta; the ghosts stay with theta.
  const int N = nodeCount_;
  other_[N + 1] = current_[N + 1];
  other_[N + 2] = current_[N + 2];
  std::swap(current_, other_);
}

void TimeLoop::fillMixingZone() {
  // Nodes 1..m all take the mixed theta: remembered here, written out when
  // the state is looked at.
  zoneEnd_ = s_->mixingNodeCount;
  zoneValue_ = s_->mixedTheta;
}

std::span<const double> TimeLoop::settledNodes() {
  std::fill(current_ + 1, current_ + 1 + zoneEnd_, zoneValue_);
  return {current_ + 1, static_cast<size_t>(nodeCount_)};
}

TankState& TimeLoop::state() {
  TankState& s = *s_;
  const UpdateBuffers& b = *buffers_;
  const auto n = static_cast<long>(nodeCount_);
  // theta: slot 0 (never written), the nodes with the zone filled in, the
  // ghosts. thetaNew equals theta on the nodes after every copy-back; its
  // other slots are never written.
  std::copy(current_, current_ + n + 3, s.theta.begin());
  std::fill(s.theta.begin() + 1, s.theta.begin() + 1 + zoneEnd_, zoneValue_);
  std::copy(s.theta.begin() + 1, s.theta.begin() + 1 + n, s.thetaNew.begin() + 1);
  s.thetaNew[0] = 0.0;
  s.thetaNew[static_cast<size_t>(n + 1)] = 0.0;
  s.thetaNew[static_cast<size_t>(n + 2)] = 0.0;
  // The terms of the last update, from its inputs (the other buffer).
  if (termsFrom_ > 0) workOutTerms(termsFrom_, nodeCount_);
  std::copy(b.diffusion.begin(), b.diffusion.begin() + n + 1, s.diffusionPrev.begin());
  std::copy(b.advection.begin(), b.advection.begin() + n + 1, s.advectionPrev.begin());
  // Of the node updated last: node N, whenever anything was updated.
  s.diffusionTerm = b.diffusion[static_cast<size_t>(n)];
  s.advectionTerm = b.advection[static_cast<size_t>(n)];
  return s;
}

template bool TimeLoop::advance<false>();
template bool TimeLoop::advance<true>();

}  // namespace tssim::model

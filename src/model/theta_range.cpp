#include "model/theta_range.h"

#include <cstddef>
#include <cstring>

#include "model/clones.h"

namespace tssim::model {
namespace {

// The lanes lo[0..8) and hi[0..8) widened to the range of p[0..n), n >= 8,
// eight nodes at a time. The last eight are taken whole, over nodes already
// seen (a range is idempotent), so no node is left for a scalar loop: a
// short column (N = 100 leaves 30 to 70 nodes) costs a few vector
// operations.
TSSIM_CLONES void extendLanes(const double* p, size_t n, double* lo, double* hi) {
  using Lanes = double __attribute__((vector_size(32)));
  Lanes l0, l1, h0, h1;
  std::memcpy(&l0, lo, sizeof l0);
  std::memcpy(&l1, lo + 4, sizeof l1);
  std::memcpy(&h0, hi, sizeof h0);
  std::memcpy(&h1, hi + 4, sizeof h1);
  const auto take = [&](const double* at) {
    Lanes x0, x1;
    std::memcpy(&x0, at, sizeof x0);
    std::memcpy(&x1, at + 4, sizeof x1);
    l0 = x0 < l0 ? x0 : l0;
    l1 = x1 < l1 ? x1 : l1;
    h0 = x0 > h0 ? x0 : h0;
    h1 = x1 > h1 ? x1 : h1;
  };
  for (size_t i = 0; i + 8 <= n; i += 8) take(p + i);
  if (n % 8 != 0) take(p + n - 8);
  std::memcpy(lo, &l0, sizeof l0);
  std::memcpy(lo + 4, &l1, sizeof l1);
  std::memcpy(hi, &h0, sizeof h0);
  std::memcpy(hi + 4, &h1, sizeof h1);
}

}  // namespace

void RangeKeeper::add(const ThetaRange& points) {
  low_ = lowerOf(points.minTheta, low_);
  high_ = higherOf(points.maxTheta, high_);
  lowOutlet_ = lowerOf(points.minOutlet, lowOutlet_);
  highOutlet_ = higherOf(points.maxOutlet, highOutlet_);
}

void RangeKeeper::addColumn(std::span<const double> column) {
  if (column.size() >= 8) {
    RangeLanes& lanes = lanes_[current_];
    extendLanes(column.data(), column.size(), lanes.low, lanes.high);
  } else {
    for (double t : column) {
      low_ = lowerOf(t, low_);
      high_ = higherOf(t, high_);
    }
  }
}

ThetaRange RangeKeeper::range() const {
  ThetaRange out{low_, high_, lowOutlet_, highOutlet_};
  const RangeLanes& lanes = lanes_[current_];
  for (int i = 0; i < 8; ++i) {
    out.minTheta = lowerOf(lanes.low[i], out.minTheta);
    out.maxTheta = higherOf(lanes.high[i], out.maxTheta);
  }
  return out;
}

}  // namespace tssim::model

#include "tssim/column_scheme.h"

#include <vector>

#include "model/conserving_column.h"
#include "model/tank_state.h"
#include "model/update_kernel.h"

namespace tssim {
namespace {

using model::makeUpdateConstants;
using model::timeStepFor;
using model::UpdateConstants;
using model::updateNodesScalar;

// The snapshot steps S/5, 2S/5, ..., S.
std::array<int32_t, 5> snapshotStepsOf(int32_t stepCount) {
  std::array<int32_t, 5> out{};
  for (int k = 0; k < 5; ++k) out[static_cast<size_t>(k)] = stepCount / 5 * (k + 1);
  out[4] = stepCount;
  return out;
}

// After each step: the outlet, and the snapshot when one falls due (values
// of the N nodes or cells from `first`).
void keepStep(ColumnRun& out, size_t& taken, int32_t step, const double* first, int n) {
  out.outlet.push_back(first[n - 1]);
  if (taken < out.snapshots.size() && step == out.snapshotSteps[taken]) {
    out.snapshots[taken++].assign(first, first + n);
  }
}

// The seed's column: node 1 held at 1, nodes 2..N updated by the model's own
// kernel, the bottom mirrored about node N as the model mirrors it.
ColumnRun seedColumn(int n, int32_t steps, float L, float K) {
  ColumnRun out;
  out.snapshotSteps = snapshotStepsOf(steps);
  const float dt = timeStepFor(steps);
  const auto dz = static_cast<float>(static_cast<double>(L) / n);
  const UpdateConstants k = makeUpdateConstants(K, L, dz, dt);
  // Slot 0 and nodes 1..N, two ghosts below.
  std::vector<double> theta(static_cast<size_t>(n) + 3), next(theta.size());
  std::vector<double> half(theta.size());
  for (int i = 1; i <= n; ++i) out.positions.push_back((i - 1) / static_cast<double>(n));
  size_t taken = 0;
  for (int32_t step = 1; step <= steps; ++step) {
    theta[1] = 1.0;
    theta[0] = 2.0 - theta[2];
    theta[static_cast<size_t>(n) + 1] = theta[static_cast<size_t>(n) - 1];
    theta[static_cast<size_t>(n) + 2] = theta[static_cast<size_t>(n) - 2];
    updateNodesScalar(theta.data(), next.data(), nullptr, nullptr, half.data(), 2, n, k);
    for (int i = 2; i <= n; ++i) theta[static_cast<size_t>(i)] = next[static_cast<size_t>(i)];
    keepStep(out, taken, step, theta.data() + 1, n);
  }
  return out;
}

// The conserving model's column, by the model's own step (stepColumn):
// cells 1..N below a zone of one cell held at theta 1, whose face is then the
// inlet. With the zone held at 1, the step's interface flux is
//   Phi = L dt - (m/M) (1 - decay) K G
// for a tank of M = N + 1 cells (the zone's share m/M) and the model's
// one-sided gradient G at the face; a decay of 1 - dt M / m makes it
// dt (L - K G), the flux of a face held at 1 (Dirichlet), so the exact
// solution applies to the very code the model runs.
ColumnRun conservingColumn(int n, int32_t steps, float L, float K) {
  ColumnRun out;
  out.snapshotSteps = snapshotStepsOf(steps);
  const float dt = timeStepFor(steps);
  const auto dz = static_cast<float>(static_cast<double>(L) / n);
  const int zone = 1, cells = n + zone;
  model::ColumnConstants k = model::columnConstantsOf(dt, dz, K, L, n);
  const double share = static_cast<double>(zone) / cells;
  const double decay = 1.0 - k.dt / share;
  // Slots 0 (the zone's ghost), the zone's cell 1, cells 2..n+1, the mirror.
  std::vector<double> theta(static_cast<size_t>(cells) + 3), phi(theta.size()),
      previous(theta.size());
  for (int i = 1; i <= n; ++i) out.positions.push_back((i - 0.5) / n);
  size_t taken = 0;
  for (int32_t step = 1; step <= steps; ++step) {
    model::stepColumn(k, {zone, 0.0}, cells, 1.0, decay, 1.0, {theta.data(), phi.data(), previous.data()});
    keepStep(out, taken, step, theta.data() + zone + 1, n);
  }
  return out;
}

}  // namespace

ColumnRun runColumnScheme(Model model, int nodeCount, int32_t stepCount, float L, float K) {
  return model == Model::kConserving ? conservingColumn(nodeCount, stepCount, L, K)
                                     : seedColumn(nodeCount, stepCount, L, K);
}

}  // namespace tssim

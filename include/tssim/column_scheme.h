#pragma once
// The column schemes of the two models alone, without the mixing zone, for
// verification against an exact solution: the inlet at the top is held at
// theta = 1, the bottom is the model's own outlet.
//
//   seed:       nodes i = 1..N at zeta = (i - 1) / N; node 1 is the inlet
//               (held at 1, its upper ghost the odd reflection 2 - t(2)),
//               nodes 2..N take the seed's five-point update (float terms,
//               two-step Adams–Bashforth), the bottom ghosts mirror node N.
//   conserving: cells i = 1..N at zeta = (i - 1/2) / N, stepped by the
//               model's own step below a zone of one cell held at 1, its
//               decay chosen so that the interface takes L * 1 - K G (a face
//               held at 1, G the model's one-sided gradient
//               (-14 tz + 15 t(1) - t(2)) / (6 dz) at the start of the step),
//               interior faces the model's flux with Adams–Bashforth, the
//               outlet face L * t(N).
//
// Lengths are those of the model: the column is L long, dz = L / N (float),
// dt = 1 / S (float), K the diffusion number.

#include <array>
#include <cstdint>
#include <vector>

#include "tssim/run.h"

namespace tssim {

struct ColumnRun {
  // theta at each node or cell, after steps S/5, 2S/5, ... S.
  std::array<std::vector<double>, 5> snapshots;
  std::array<int32_t, 5> snapshotSteps{};
  std::vector<double> positions;  // zeta of each node or cell
  // The outlet's theta (node N, or cell N) after every step.
  std::vector<double> outlet;
};

ColumnRun runColumnScheme(Model model, int nodeCount, int32_t stepCount, float L, float K);

}  // namespace tssim

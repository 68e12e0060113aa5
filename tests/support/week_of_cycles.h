#pragma once

#include "tssim/tssim.h"

namespace tssim::testing {

// A week of daily cycles of a 1000 m³, 10 m store: a night's charge from the
// bottom at 5 °C, a day's discharge past the limit from the top at 13 °C,
// standing between, loss. A slot diffuser at Fr about 1 or a poor pipe.
// (The tests' week and the convergence bench's tables are this one case.)
inline Operation weekOfCycles(int nodes, bool pipe, double diffusivity = 0.005,
                              double stepSeconds = 60) {
  Operation op;
  op.tank = {1000, 10, nodes, diffusivity, 13, {}, 0.5, 0.5, 0, 25};
  if (pipe) {
    op.ports = {{"top", 10, PortShape::kPipe, 0.2, 0}, {"bottom", 0, PortShape::kPipe, 0.2, 0}};
  } else {
    op.ports = {{"top", 10, PortShape::kWeir, 0.1, 15}, {"bottom", 0, PortShape::kWeir, 0.1, 15}};
  }
  for (int d = 0; d < 7; ++d) {
    const double t = 24.0 * d;
    op.schedule.push_back({t, {-125, 125}, {0, 5}});
    op.schedule.push_back({t + 8, {0, 0}, {0, 0}});
    op.schedule.push_back({t + 9, {100, -100}, {13, 0}});
    op.schedule.push_back({t + 21, {0, 0}, {0, 0}});
  }
  op.schedule.push_back({168, {0, 0}, {0, 0}});
  op.outputSeconds = 3600;
  op.supplyLimitTemp = 9;
  op.stepSeconds = stepSeconds;
  return op;
}

}  // namespace tssim::testing

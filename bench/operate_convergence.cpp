// The operation model's figures that doc/operation.md tabulates, measured at
// the model's current version: the constant charges of a uniform tank
// against the conserving model (the inlet's mixing), and a week of daily
// cycles of a 1000 m³ store at N = 25…800 and steps of 240…15 s (its
// convergence). Run it after a change of the scheme or the zone and paste
// its tables; `operate_convergence charges` or `week` prints one of them.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tssim/tssim.h"
#include "support/week_of_cycles.h"

namespace {

struct Charge {
  const char* label;
  const char* caseText;  // shape, nodes, steps, initial, inlet, limit, flow, volume, depth, size,
                         // width, diffusivity
  tssim::PortShape shape;
  bool fromBottom;
};

// The rows of the test AChargeOfAUniformTank.
const Charge kCharges[] = {
    {"15 into 5 °C, top, pipe 0.2 m, 36 m³/h", "0 200 40000 5 15 10 36 200 4 0.2 0 0.36",
     tssim::PortShape::kPipe, false},
    {"15 into 5 °C, top, pipe 0.1 m, 20 m³/h, K 0.1", "0 200 40000 5 15 10 20 200 4 0.1 0 0.1",
     tssim::PortShape::kPipe, false},
    {"15 into 5 °C, top, weir 0.1 × 2 m, 36 m³/h", "1 200 40000 5 15 10 36 200 4 0.1 2 0.36",
     tssim::PortShape::kWeir, false},
    {"15 into 5 °C, top, weir 0.05 × 1 m, 72 m³/h", "1 200 40000 5 15 10 72 200 4 0.05 1 0.36",
     tssim::PortShape::kWeir, false},
    {"5 into 15 °C, bottom, pipe 0.3 m, 54 m³/h", "0 200 40000 15 5 10 54 200 4 0.3 0 0.36",
     tssim::PortShape::kPipe, true},
    {"5 into 15 °C, bottom, pipe 0.2 m, 36 m³/h", "0 200 40000 15 5 10 36 200 4 0.2 0 0.36",
     tssim::PortShape::kPipe, true},
    {"5 into 15 °C, bottom, pipe 0.1 m, 20 m³/h, K 0.1", "0 200 40000 15 5 10 20 200 4 0.1 0 0.1",
     tssim::PortShape::kPipe, true},
    {"5 into 15 °C, bottom, weir 0.1 × 2 m, 36 m³/h", "1 200 40000 15 5 10 36 200 4 0.1 2 0.36",
     tssim::PortShape::kWeir, true},
    {"5 into 15 °C, bottom, weir 0.05 × 1 m, 72 m³/h", "1 200 40000 15 5 10 72 200 4 0.05 1 0.36",
     tssim::PortShape::kWeir, true},
    {"70 into 40 °C, top, pipe 0.2 m, 36 m³/h", "0 200 40000 40 70 55 36 200 4 0.2 0 0.36",
     tssim::PortShape::kPipe, false},
    {"70 into 40 °C, top, weir 0.1 × 2 m, 36 m³/h", "1 200 40000 40 70 55 36 200 4 0.1 2 0.36",
     tssim::PortShape::kWeir, false},
};

void charges() {
  std::printf("| charge (200 m³, 4 m, N = 200) | Qs − conserving | Etas − conserving |\n");
  std::printf("|---|---|---|\n");
  for (const Charge& row : kCharges) {
    const tssim::Case c = tssim::readCase(row.caseText).values;
    tssim::RunOptions options;
    options.model = tssim::Model::kConserving;
    const tssim::RunResult model = tssim::run(c, options);
    tssim::Operation op;
    op.tank = {200, 4, 200, c.diffusivity, c.initialTemp, {}, 0, 0, 0, c.initialTemp};
    const double flow = row.fromBottom ? -c.flowRate : c.flowRate;
    const tssim::OperationPort inlet{"", 0, row.shape, c.inletSize, c.weirWidth};
    op.ports = {{"top", 4, tssim::PortShape::kPipe, 0.2, 0},
                {"bottom", 0, tssim::PortShape::kPipe, 0.2, 0}};
    op.ports[row.fromBottom ? 1 : 0] = inlet;
    op.ports[0].name = "top";
    op.ports[0].height = 4;
    op.ports[1].name = "bottom";
    const double hours = 3 * 200.0 / c.flowRate;
    op.schedule = {{0, {flow, -flow}, {c.inletTemp, c.inletTemp}}, {hours, {0, 0}, {0, 0}}};
    op.outputSeconds = hours * 3600;
    op.supplyLimitTemp = c.supplyLimitTemp;
    op.stepSeconds = 6;
    const tssim::OperationResult r = tssim::operate(op, [](const tssim::OperationSample&) {});
    const tssim::OperationPeriod& p = r.periods.front();
    std::printf("| %s | %+.3f | %+.3f |\n", row.label, p.qs.value_or(NAN) - model.figures.Qs,
                p.etas.value_or(NAN) - model.figures.Etas);
  }
}

// Every discharge's cycle figure of merit and time to the limit (h from
// the period's start).
struct Discharges {
  std::vector<double> figure, toLimit;
};
Discharges discharges(const tssim::Operation& op) {
  const tssim::OperationResult r = tssim::operate(op, [](const tssim::OperationSample&) {});
  Discharges d;
  for (const tssim::OperationPeriod& p : r.periods) {
    if (p.direction <= 0) continue;
    d.figure.push_back(p.cycleFigureOfMerit.value_or(NAN));
    d.toLimit.push_back(p.limitH ? *p.limitH - p.startH : NAN);
  }
  return d;
}

void week() {
  for (bool pipe : {false, true}) {
    const char* name = pipe ? "pipe 0.2 m" : "slot 0.1 × 15 m";
    std::printf("%s, step 60 s, the days' discharge figures at N = 100:", name);
    for (double f : discharges(tssim::testing::weekOfCycles(100, pipe)).figure) {
      std::printf(" %.4f", f);
    }
    std::printf("\n");
    for (double step : {60.0, 15.0}) {
      std::printf("%s, step %.0f s, day 3 over N = 25…800:", name, step);
      std::vector<double> day3;
      for (int n : {25, 50, 100, 200, 400, 800}) {
        const Discharges d = discharges(tssim::testing::weekOfCycles(n, pipe, 0.005, step));
        day3.push_back(d.figure[2]);
        std::printf(" %.6f (%.4f h)", d.figure[2], d.toLimit[2]);
      }
      std::printf("\n  orders of the successive differences:");
      for (size_t k = 2; k < day3.size(); ++k) {
        std::printf(" %.1f", std::log2(std::fabs(day3[k - 2] - day3[k - 1]) /
                                       std::fabs(day3[k - 1] - day3[k])));
      }
      std::printf("\n");
    }
    std::printf("%s, N = 100, day 3 over steps 240…3.75 s:", name);
    std::vector<double> byStep;
    for (double step : {240.0, 120.0, 60.0, 30.0, 15.0, 7.5, 3.75}) {
      byStep.push_back(discharges(tssim::testing::weekOfCycles(100, pipe, 0.005, step)).figure[2]);
      std::printf(" %.6f", byStep.back());
    }
    std::printf("\n  orders of the successive differences:");
    for (size_t k = 2; k < byStep.size(); ++k) {
      std::printf(" %.1f", std::log2(std::fabs(byStep[k - 2] - byStep[k - 1]) /
                                     std::fabs(byStep[k - 1] - byStep[k])));
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool all = argc < 2;
  std::printf("operation model version %d\n", tssim::kOperationModelVersion);
  if (all || std::strcmp(argv[1], "charges") == 0) charges();
  if (all || std::strcmp(argv[1], "week") == 0) week();
  return 0;
}

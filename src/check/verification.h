#pragma once
// tssim-check --verify: the column schemes of both models, apart from the
// zone, against the exact solution of a Dirichlet inlet and a Danckwerts
// outlet, on four grids at a diffusion number of 0.125 and a Courant number
// of at most 0.1: the errors and the order at which they fall.

#include <optional>
#include <string>
#include <vector>

#include "tssim/run.h"

namespace check {

struct VerifyGrid {
  int nodes = 0;
  int32_t steps = 0;
  double rmsError = 0;     // over every node or cell at the five snapshot times
  double maxError = 0;     // the largest of those
  double outletError = 0;  // the RMS at the outlet (zeta = 1) over every step
};

struct VerifyModel {
  tssim::Model model = tssim::Model::kSeed;
  std::vector<VerifyGrid> grids;     // N = 50, 100, 200, 400
  std::vector<double> orders;        // of the RMS error, between each grid and the next
  std::vector<double> outletOrders;  // of the outlet's error
};

struct VerifyPeclet {
  double peclet = 0;
  bool fromCase = false;  // the case's own L^2 / K
  std::vector<VerifyModel> models;
};

struct Verification {
  std::vector<VerifyPeclet> cases;
  std::string note;     // why the case's own Peclet number is not among them, when it is not
  std::string verdict;  // "PASS" when the conserving model's finest order is 1.9 or more at each
};

inline constexpr double kRequiredOrder = 1.9;

// Verifies at Pe = 8 and 50 and, when `casePeclet` is given and at most 50,
// at the case's own; at most `jobs` runs at a time.
Verification verifyColumns(std::optional<double> casePeclet, int jobs);

std::string verificationText(const Verification& v, bool colour);
std::string verificationJson(const Verification& v);

}  // namespace check

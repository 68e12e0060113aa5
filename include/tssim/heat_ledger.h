#pragma once
// Where the seed model's heat goes: its heat balance residual, Eta1 plus the
// outflow less the one turnover that came in, split into the terms that make
// it, each summed over the run in the model's own values.
//
// Sums over the nodes of the column telescope into what crosses its two end
// faces: the seed's five-point stencils are differences of four-point face
// sums, D_i = cD (g_i - g_(i-1)) and A_i = cA (f_i - f_(i-1)) with
// g_k = t(k-1) - 15 t(k) + 15 t(k+1) - t(k+2) and f_k = -t(k-1) + 7 t(k) +
// 7 t(k+1) - t(k+2), cD = K / (12 dz^2), cA = L / (12 dz). So what the column
// gains in a step is what its top face (m, with the zone's ghosts) and its
// bottom face (N, with the mirrored ghosts) let through, stepped with the
// Adams–Bashforth weights, plus the rounding of D and A to float. The zone
// gains m (z - mu), mu its mean over nodes 2..m: what a well-mixed zone of
// that mean would gain from the inflow N dt less what it gives the column.

#include <optional>

#include "tssim/run.h"

namespace tssim {

struct HeatLedger {
  // The zone diffusing heat into the column through the top face, which the
  // zone is never charged for: the diffusive part of the column's top-face
  // flux, Σ dt (-cD g_m) / N.
  double topDiffusion = 0;
  // What the column received by advection through the top face against what
  // the zone gave: Σ (dt cA f_m - (N dt - m (z - mu))) / N.
  double topAdvection = 0;
  // Diffusion in through the mirrored bottom face: Σ dt cD g_N / N.
  double bottomDiffusion = 0;
  // The outflow counted as Σ theta(N) dt against the bottom face's
  // advective flux: Σ (theta(N) dt - dt cA f_N / N).
  double outflow = 0;
  // The zone mean taken over nodes 2..m, not 1..m: Σ (m mu - Σ_1..m theta) / N.
  double zoneMean = 0;
  // Adams–Bashforth's weights against one flux per step: its start from zero
  // terms, its end, and the nodes the zone absorbs (their previous terms
  // leave the sum): Σ dt (P - P_previous) / (2 N) over the face fluxes P.
  double adamsBashforth = 0;
  // D and A rounded to float in every node and step.
  double floatTerms = 0;
  // The turnover in steps: S float(1/S) - 1.
  double stepCount = 0;
  // Eta1 in single precision against the mean in double.
  double singlePrecision = 0;

  // Their sum: the residual Eta1 + outflow - 1 (to rounding).
  double sum() const;
};

// The ledger of the seed's run of a case; nothing when the run does not
// complete.
std::optional<HeatLedger> seedHeatLedger(const Case& c, const Derivation& derivation);

}  // namespace tssim

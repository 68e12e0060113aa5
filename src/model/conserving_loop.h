#pragma once
// The heat-conserving model: the seed's physics, time step, zone depth and
// fraction, captures and figures, with the zone's mean, the zone–column
// coupling and the outlet in flux form, so that what enters the tank is what
// it holds plus what has left it.
//
// Cell i (1..N) has width dz = L / N; face k is the bottom face of cell k,
// so face m is the interface of the zone (cells 1..m) and the column, and
// face N the outlet. The seed's five-point stencils are differences of
// four-point face sums,
//
//   f_k = -t(k-1) + 7 t(k) + 7 t(k+1) - t(k+2)      (advection: 12 x face value)
//   g_k =  t(k-1) - 15 t(k) + 15 t(k+1) - t(k+2)    (diffusion: 12 dz x gradient)
//
// and the flux through an interior face is J_k = (L/12) f_k - (K/(12 dz)) g_k,
// stepped by Adams–Bashforth as the seed steps its terms. The outlet takes
// advection alone, J_N = L t(N) (nothing diffuses through the bottom).
//
// The zone is well mixed: f dtz/dt = (1 - tz) + (K/L) dt/dz at its face. With
// the gradient G of the column at the face held over the step (one-sided, to
// second order: G = (-14 tz + 15 t(m+1) - t(m+2)) / (6 dz)), this is the
// seed's exponential relaxation towards 1 + q, q = K G / (N dz):
//
//   tz' = (1 + q) - e^(-dt/f) (1 + q - tz),
//
// and the heat through the face is what came in minus what the zone kept:
// Phi_m = N dz (dt (1 + q) - phi (tz' - tz)) - K dt G, phi = m / N. So the
// zone pays for what it diffuses into the column, which the seed's model
// never charges it for (its heat balance is off by some 15 %). Every cell of
// the column then changes by (Phi_(i-1) - Phi_i) / dz, and the outflow by
// Phi_N / (N dz): in exact arithmetic the mean theta plus the outflow is
// S dt after S steps.

#include <atomic>
#include <optional>

#include "model/tank_model.h"

namespace tssim::model {

// Runs the conserving model over one turnover, with the same refusals,
// captures and observer calls as the seed's.
std::optional<Refusal> runConservingModel(const ModelRun& run, ModelOutputs& out);

}  // namespace tssim::model

#pragma once
// The conserving model's two loops over its column, shared by the model's
// run and the verification of its column alone (tssim/column_scheme.h).

namespace tssim::model {

// Phi of faces first..last from theta t (ghosts in place): the flux
// (advection / 12) f_k - diffusion g_k, advection = L / 12 and diffusion =
// K / (12 dz), stepped by Adams–Bashforth against `previous`, which takes
// this step's flux.
void interiorFluxes(const double* t, double* phi, double* previous, int first, int last,
                    double advection, double diffusion, double dt);

// Cells first..last take what crosses their faces, (Phi_(i-1) - Phi_i) / dz;
// 1 when one of them leaves [-1000, 1000] (or is NaN), else 0.
unsigned updateCells(double* t, const double* phi, int first, int last, double dz);

}  // namespace tssim::model

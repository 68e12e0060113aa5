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

// The run's constants in double, from the model's floats.
struct ColumnConstants {
  double dt, dz, K, L;
  double length;     // N dz, the column's length
  double advection;  // L / 12
  double diffusion;  // K / (12 dz)
};
ColumnConstants columnConstantsOf(float timeStep, float nodeSpacing, float K, float L, int n);

// The arrays a step of the conserving model works on: theta of cells 1..N
// (slots 0 and N+1 the ghosts' places), this step's Phi of every face and the
// flux J of every face from the step before.
struct ColumnArrays {
  double* theta;
  double* phi;
  double* previous;
};

// What one step leaves besides the arrays.
struct ColumnStep {
  double mixed;      // the zone's new theta
  unsigned outside;  // 1 when a value left [-1000, 1000] (or is NaN)
};

// The zone a step mixes: cells 1..m whole and the share `part` (0 <= part
// < 1) of cell m + 1, by volume; m + part cells in all.
struct ColumnZone {
  int cells;    // m, 0..N-1
  double part;  // of cell m + 1
};

// One step of the conserving model with a zone of m whole cells and a part
// of the next whose mean is `zone` (the caller's, over the m + part cells
// before mixing), `decay` = e^(-dt/f) and the inlet's theta `inlet` (1 in a
// run; 0 gives the step's homogeneous part, whose matrix the stability
// analysis takes): the ghosts, every face's flux and the cells below the
// whole ones, the partly mixed cell among them. The zone's whole cells are
// left as they were (the caller fills them). Its one definition is the
// model's; the analysis calls the same code.
ColumnStep stepColumn(const ColumnConstants& k, const ColumnZone& z, int N, double zone,
                      double decay, double inlet, const ColumnArrays& a);

}  // namespace tssim::model

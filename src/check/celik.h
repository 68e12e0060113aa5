#pragma once
// Discretisation error from three grids, by the procedure of Celik et al.
// (2008), "Procedure for estimation and reporting of uncertainty due to
// discretization in CFD applications", J. Fluids Eng. 130, 078001.

#include <optional>
#include <string_view>

namespace check {

struct GridValue {
  double h;    // grid size, 1 / N
  double phi;  // the quantity on that grid
};

struct CelikEstimate {
  // "monotonic", "oscillatory", "divergent", or why there is no estimate:
  // "no_difference" (two grids agree exactly), "no_order" (the order does
  // not converge to a positive finite value).
  std::string_view condition;
  // Set only when the condition is monotonic or oscillatory.
  std::optional<double> order;
  std::optional<double> extrapolated;
  std::optional<double> gciFine;
};

// grid1 is the finest, grid3 the coarsest.
CelikEstimate celikEstimate(const GridValue& grid1, const GridValue& grid2, const GridValue& grid3);

}  // namespace check

#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "case/case_parameters.h"
#include "tssim/run.h"

namespace tscase {

struct DerivedParameters {
  float archimedesNumber = 0;                         // Ar of the inlet flow
  float diffusionNumber = 0;                          // K
  float depthRatio = 0;                               // L = H / d
  float limitTheta = 0;                               // Tlimit: the supply limit as theta
  std::array<float, kProfileCapacity> nodeHeights{};  // 1 - j/N for j = 0..N
  int32_t snapshotInterval = 0;                       // stepCount / 5
};

// The density of water in g/cm3 at t degrees C, in single precision.
float waterDensity(double t);

// Why a case cannot be derived; kNone when it can.
enum class DerivationFault {
  kNone,
  kValueOutOfRange,  // a case value beyond single precision
  kZeroFlowRate,
  kZeroInletSize,
  kZeroWeirWidth,
  kEqualTemperatures,
  kResultOutOfRange,  // a dimensionless number beyond single precision
};

// True when every case value that the derivation reads is finite: the weir
// width counts only for a weir or slot.
bool caseValuesFinite(const CaseParameters& c);

// Ar, K, L and Tlimit of the case, or the reason they do not exist. Nothing
// divides by zero: the reason is found before the division.
DerivationFault deriveNumbers(const CaseParameters& c, DerivedParameters& d);

// The node heights and the snapshot interval (after the numbers are shown).
void deriveGrid(const CaseParameters& c, DerivedParameters& d);

// The refusal for a fault of the derivation (kNone has none).
std::optional<tssim::Refusal> refusalFor(DerivationFault fault, const CaseParameters& c);

// Derives the numbers and the grid, or returns why the case cannot be derived.
std::optional<tssim::Refusal> deriveParameters(const CaseParameters& c, DerivedParameters& d);

// The numbers as the library shows them.
tssim::DerivedNumbers publicNumbers(const DerivedParameters& d);

}  // namespace tscase

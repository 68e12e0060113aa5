#pragma once

#include <cstdint>

namespace tscase {

// The twelve values of ts.dat, in the order of the file.
struct CaseParameters {
  int16_t inletShape = 0;     // 0 a circular pipe, anything else a weir or slot
  int16_t nodeCount = 0;      // N, the divisions of the water depth
  int32_t stepCount = 0;      // time steps over one turnover
  float initialTemp = 0;      // T0, degrees C
  float inletTemp = 0;        // Tin, degrees C
  float supplyLimitTemp = 0;  // degrees C
  float flowRate = 0;         // m3/h
  float tankVolume = 0;       // m3
  float waterDepth = 0;       // H, m
  float inletSize = 0;        // d: pipe diameter, or weir height, m
  float weirWidth = 0;        // m, weir or slot only
  float diffusivity = 0;      // m2/h
};

inline constexpr int kMaxNodeCount = 1000;
inline constexpr int kProfileCapacity = kMaxNodeCount + 1;

}  // namespace tscase

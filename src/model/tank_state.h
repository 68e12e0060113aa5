#pragma once
// The state of one run of the tank model.

#include <array>
#include <cstdint>

#include "tssim/case.h"

namespace tssim::model {

inline constexpr int kThetaSlots = kMaxNodeCount + 3;  // slot 0, nodes 1..N, two ghosts
inline constexpr int kTermSlots = kMaxNodeCount + 1;

// dt = 1 / S, rounded to float.
inline float timeStepFor(int32_t stepCount) {
  return static_cast<float>(1.0 / stepCount);
}

struct TankState {
  // Index 0 is a slot above node 1, 1..N the nodes (N the outlet), N+1 and
  // N+2 the bottom ghosts.
  std::array<double, kThetaSlots> theta{};
  // Values computed for nodes 1..N; a node a step does not compute keeps the
  // value last computed for it.
  std::array<double, kThetaSlots> thetaNew{};
  // The terms of each node from the step before, for Adams-Bashforth.
  std::array<float, kTermSlots> diffusionPrev{};
  std::array<float, kTermSlots> advectionPrev{};
  int32_t stepNumber = 0;
  float timeStep = 0;        // 1 / S
  float nodeSpacing = 0;     // L / N
  float mixingFraction = 0;  // the zone's depth as a fraction of the tank
  int16_t mixingNodeCount = 0;
  double zoneMean = 0;
  double mixedTheta = 0;
  float diffusionTerm = 0;  // of the node updated last
  float advectionTerm = 0;
  double outflowSum = 0;
  int16_t snapshotIndex = 0;
  int16_t limitCaptured = 0;
};

}  // namespace tssim::model

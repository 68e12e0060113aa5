#pragma once
// The profile plot: theta across (0 at dot column 20, 1 at column 320) against
// the dimensionless height up (0 at y 50, 1 at y 350), in a white square frame.

#include <cstdint>
#include <span>

#include "plot/graphics.h"

namespace plot {

inline constexpr int16_t kWhite = 7;
inline constexpr int16_t kBlue = 1;

int16_t plotX(float v);
int16_t plotY(float v);

void drawPlotFrame(Graphics& graphics);

// Draws positions 0..N of `profile` against `heights` as N segments, from the
// top of the tank down. Both spans hold N + 1 values.
void drawProfile(Graphics& graphics, std::span<const float> profile, std::span<const float> heights,
                 int16_t colour);

}  // namespace plot

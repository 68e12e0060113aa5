#include "plot/profile_plot.h"

#include <cfloat>
#include <cmath>

namespace plot {
namespace {

static_assert(LDBL_MANT_DIG >= 64,
              "the plot mapping needs a 64-bit significand to truncate v * 300 + offset exactly");

// w = v * 300 + offset, truncated toward zero. For a single-precision v the
// product needs 33 bits and the sum at most 64, so with a 64-bit significand
// w is the exact value and its truncation the exact one: a theta of -1e-18
// lands one dot left of the frame, where double precision would round the sum
// up to the frame itself. Results beyond 16 bits saturate, so that a wild
// value lands off the surface instead of wrapping back onto it.
int16_t mapToDots(float v, long double offset) {
  const long double w = static_cast<long double>(v) * 300.0L + offset;
  if (std::isnan(w)) return INT16_MIN;
  const long double t = std::trunc(w);
  if (t >= 32767.0L) return INT16_MAX;
  if (t <= -32768.0L) return INT16_MIN;
  return static_cast<int16_t>(t);
}

}  // namespace

int16_t plotX(float v) {
  return mapToDots(v, 20.0L);
}
int16_t plotY(float v) {
  return mapToDots(v, 50.0L);
}

void drawPlotFrame(Graphics& graphics) {
  graphics.drawBox(plotX(0.0f), plotY(0.0f), plotX(1.0f), plotY(1.0f), kWhite);
  graphics.present();
}

void drawProfile(Graphics& graphics, std::span<const float> profile, std::span<const float> heights,
                 int16_t colour) {
  for (size_t i = 1; i < profile.size() && i < heights.size(); ++i) {
    graphics.drawLine(plotX(profile[i - 1]), plotY(heights[i - 1]), plotX(profile[i]),
                      plotY(heights[i]), colour);
  }
  graphics.present();
}

}  // namespace plot

#include "plot/profile_plot.h"

#include <cmath>

namespace plot {
namespace {

// w = v * 300 + offset, truncated toward zero, where the sum is rounded to
// a 64-bit significand (as the x87's extended precision holds it): a theta
// of -1e-18 lands one dot left of the frame, where a double sum would round
// up to the frame itself. Without long double, whose truncation changes the
// x87 control word and costs some 70 ns a call: the product p = v * 300 needs
// 33 bits, so it is exact in double, and for the integer K = offset the
// exact p + K truncates to K + floor(p) where it is not negative and to
// K + ceil(p) where it is (its sign read off p >= -K exactly). Rounding the
// sum to 64 bits moves it across a whole number only for a tiny negative p:
// K - |p| rounds up to K when |p| is at most half an ulp of K at 64 bits
// (`halfUlp`; K is even there, so the tie goes to K too). Elsewhere p has
// at most 33 significant bits and stays further than that from any whole
// number but its own. Results beyond 16 bits saturate, so that a wild value
// lands off the surface instead of wrapping back onto it.
int16_t mapToDots(float v, double offset, double halfUlp) {
  const double p = static_cast<double>(v) * 300.0;
  if (std::isnan(p)) return INT16_MIN;
  if (p < 0 && p >= -halfUlp) return static_cast<int16_t>(offset);
  const double t = p >= -offset ? offset + std::floor(p) : offset + std::ceil(p);
  if (t >= 32767.0) return INT16_MAX;
  if (t <= -32768.0) return INT16_MIN;
  return static_cast<int16_t>(t);
}

}  // namespace

int16_t plotX(float v) {
  return mapToDots(v, 20.0, 0x1p-60);  // 20 in [2^4, 2^5): ulp 2^-59
}
int16_t plotY(float v) {
  return mapToDots(v, 50.0, 0x1p-59);  // 50 in [2^5, 2^6): ulp 2^-58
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

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <memory>
#include <random>

#include "plot/graphics.h"
#include "plot/profile_plot.h"

namespace {

using plot::plotX;
using plot::plotY;

TEST(PlotMapping, TruncatesTheExactValue) {
  struct Case {
    float v;
    int x;
  };
  const Case cases[] = {{0.0f, 20},     {1.0f, 320},     {0.7f, 229},   {0.1f, 50},
                        {0.5f, 170},    {-0.001f, 19},   {-1e-6f, 19},  {-1e-18f, 19},
                        {-0.065f, 0},   {-0.068f, 0},    {1.003f, 320}, {1.0034f, 321},
                        {1e30f, 32767}, {-1e30f, -32768}};
  for (const Case& c : cases) EXPECT_EQ(plotX(c.v), c.x) << c.v;
  EXPECT_EQ(plotY(0.0f), 50);
  EXPECT_EQ(plotY(1.0f), 350);
}

// The mapping's shortcut against the long double sum it stands for, where
// long double holds the sum exactly.
TEST(PlotMapping, AgreesWithTheExactSumEverywhere) {
  if (LDBL_MANT_DIG < 64) GTEST_SKIP() << "long double cannot hold the sum";
  auto exact = [](float v, long double offset) {
    const long double w = static_cast<long double>(v) * 300.0L + offset;
    if (std::isnan(w)) return static_cast<int>(INT16_MIN);
    const long double t = std::trunc(w);
    return t >= 32767.0L ? INT16_MAX : t <= -32768.0L ? INT16_MIN : static_cast<int>(t);
  };
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> bits;
  std::uniform_real_distribution<float> near(-0.2f, 1.2f);
  for (int i = 0; i < 200000; ++i) {
    // Any float at all, and floats near the frame where the dots change.
    const float v = i % 2 == 0 ? std::bit_cast<float>(bits(rng)) : near(rng);
    ASSERT_EQ(plotX(v), exact(v, 20.0L)) << std::hexfloat << v;
    ASSERT_EQ(plotY(v), exact(v, 50.0L)) << std::hexfloat << v;
  }
  // Exactly on and just beside whole dots, both signs of zero, infinities.
  for (int k = -400; k <= 400; ++k) {
    const float on = static_cast<float>(k) / 300.0f;
    for (float v : {on, std::nextafter(on, -2.0f), std::nextafter(on, 2.0f)}) {
      ASSERT_EQ(plotX(v), exact(v, 20.0L)) << std::hexfloat << v;
      ASSERT_EQ(plotY(v), exact(v, 50.0L)) << std::hexfloat << v;
    }
  }
  // Around the tiny negative values whose sum rounds up to the offset.
  for (double halfUlp : {0x1p-60, 0x1p-59}) {
    const float edge = static_cast<float>(-halfUlp / 300);
    for (float v : {edge, std::nextafter(edge, -1.0f), std::nextafter(edge, 1.0f)}) {
      ASSERT_EQ(plotX(v), exact(v, 20.0L)) << std::hexfloat << v;
      ASSERT_EQ(plotY(v), exact(v, 50.0L)) << std::hexfloat << v;
    }
  }
  for (float v : {0.0f, -0.0f, INFINITY, -INFINITY, NAN, FLT_MAX, -FLT_MAX, FLT_TRUE_MIN}) {
    EXPECT_EQ(plotX(v), exact(v, 20.0L)) << v;
    EXPECT_EQ(plotY(v), exact(v, 50.0L)) << v;
  }
}

TEST(PlotMapping, TenNodesLandOnTheseDeviceRows) {
  const int rows[] = {49, 80, 109, 140, 169, 199, 229, 259, 289, 319, 349};
  for (int j = 0; j <= 10; ++j) {
    const float h = static_cast<float>(1.0 - static_cast<double>(j) / 10);
    EXPECT_EQ(399 - plotY(h), rows[j]) << j;
  }
}

class GraphicsTest : public testing::Test {
 protected:
  GraphicsTest() : device_(std::make_unique<device::GraphicsDevice>()), graphics_(*device_) {
    graphics_.setScreenMode(1, 0, 0);
  }
  uint8_t direction() const {
    return graphics_.state().ucb.byte(device::UserControlBlock::kDirection);
  }
  std::unique_ptr<device::GraphicsDevice> device_;
  plot::Graphics graphics_;
};

TEST_F(GraphicsTest, ColourModeSetsItsStateAndPaletteOnce) {
  EXPECT_EQ(graphics_.state().drawingMode, 0xB0);
  EXPECT_EQ(graphics_.state().paletteSelector, 0x30);
  EXPECT_EQ(device_->displayCode(), 0xC0);
  EXPECT_EQ(device_->paletteRequests(), 1);
  EXPECT_EQ(device_->palette(), (std::array<uint8_t, 4>{0x67, 0x45, 0x23, 0x01}));
  for (uint8_t e = 0; e < 8; ++e) EXPECT_EQ(device_->paletteColour(e), e);
  graphics_.setScreenMode(1, 0, 0);
  EXPECT_EQ(device_->paletteRequests(), 1);  // same selector: no palette sent
  graphics_.setScreenMode(0, 1, 2);
  EXPECT_EQ(graphics_.state().drawingMode, 0x90);
  EXPECT_EQ(graphics_.state().paletteSelector, 0x20);
  EXPECT_EQ(device_->paletteRequests(), 2);
}

TEST_F(GraphicsTest, DirectionCodesAndTies) {
  struct Case {
    int16_t x1, y1, x2, y2;
    uint8_t code;
  };
  // y counts upwards, device rows downwards.
  const Case cases[] = {{5, 5, 5, 5, 4},   {5, 9, 5, 2, 0},  {5, 2, 5, 9, 4},  {0, 10, 10, 0, 1},
                        {0, 0, 10, 10, 3}, {0, 0, 10, 0, 2}, {0, 20, 5, 0, 0}, {0, 0, 10, 3, 2},
                        {0, 3, 10, 0, 1},  {0, 0, 5, 20, 3}, {10, 0, 0, 10, 1}};
  for (const Case& c : cases) {
    graphics_.drawLine(c.x1, c.y1, c.x2, c.y2, 7);
    EXPECT_EQ(direction(), c.code) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

TEST_F(GraphicsTest, OnlyTheLowThreeBitsOfAColourCount) {
  graphics_.drawLine(10, 10, 10, 10, 9);
  EXPECT_EQ(device_->dotCode(0, 10, 389), 1);
  EXPECT_EQ(graphics_.state().ucb.byte(device::UserControlBlock::kColour), 1);
}

TEST_F(GraphicsTest, BoxCornersInEitherOrderDrawTheSameOutline) {
  auto other = std::make_unique<device::GraphicsDevice>();
  plot::Graphics g2(*other);
  g2.setScreenMode(1, 0, 0);
  graphics_.drawBox(20, 50, 320, 350, 7);
  g2.drawBox(320, 350, 20, 50, 7);
  for (int row = 0; row < 400; ++row) {
    for (int x = 0; x < 640; ++x) ASSERT_EQ(device_->dotCode(0, x, row), other->dotCode(0, x, row));
  }
  EXPECT_EQ(device_->dotCode(0, 20, 349), 7);
  EXPECT_EQ(device_->dotCode(0, 320, 49), 7);
  EXPECT_EQ(device_->dotCode(0, 21, 348), 0);
}

TEST_F(GraphicsTest, ClearingLeavesEveryDotZero) {
  graphics_.drawBox(0, 0, 639, 399, 7);
  graphics_.drawLine(0, 0, 639, 399, 5);
  graphics_.clearGraphics();
  for (int row = 0; row < 400; ++row) {
    for (int x = 0; x < 640; ++x) ASSERT_EQ(device_->dotCode(0, x, row), 0);
  }
}

TEST_F(GraphicsTest, ProfileIsNSegmentsFromTheTopDown) {
  std::vector<plot::LineCall> calls;
  graphics_.recordLinesInto(&calls);
  const float profile[] = {1.0f, 0.5f, 0.0f};
  const float heights[] = {1.0f, 0.5f, 0.0f};
  plot::drawProfile(graphics_, profile, heights, plot::kBlue);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (plot::LineCall{320, 350, 170, 200, 1}));
  EXPECT_EQ(calls[1], (plot::LineCall{170, 200, 20, 50, 1}));
}

}  // namespace

// The report's pictures packed as a run's cases finish: the text handed on
// as blocks are compressed on the packer's own thread, and what is left at
// the end, make the same text as the pictures packed at once.

#include "sweep/report_pictures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using sweep::PicturePacker;
using sweep::Pictures;

// A case's pictures at N = 100: six profiles and an outlet curve.
Pictures picturesOf(int n) {
  Pictures p;
  p.positions = 101;
  p.steps = 10000;
  p.stride = 20;
  for (int i = 0; i < 6 * 101; ++i)
    p.profiles.push_back(i % 7 == 0 ? 1.0f : 0.001f * static_cast<float>(i + n));
  for (int i = 0; i < 500; ++i) p.outlet.push_back(1.0f - 0.002f * static_cast<float>(i));
  return p;
}

TEST(PicturePacker, TextHandedOnAsItRunsAndTheRestAreTheWhole) {
  constexpr int kCases = 100;  // a little over three blocks
  PicturePacker whole;
  for (int n = 1; n <= kCases; ++n) whole.add(n, picturesOf(n));
  const std::string expected = whole.base64Member(4);

  PicturePacker packer;
  std::string handed;
  std::promise<void> first;
  bool told = false;
  packer.compressAside([&](std::string_view text) {
    handed += text;
    if (!told) first.set_value();
    told = true;
  });
  for (int n = 1; n <= kCases; ++n) packer.add(n, picturesOf(n));
  // The first full block's text comes from the packer's thread while the
  // cases would still run.
  ASSERT_EQ(first.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const std::string rest = packer.base64Member(4);
  EXPECT_FALSE(handed.empty());
  EXPECT_EQ(handed + rest, expected);
  EXPECT_EQ(packer.entries().size(), static_cast<size_t>(kCases));
}

}  // namespace

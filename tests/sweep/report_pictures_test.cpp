// The report's pictures as the page reads them back.

#include "sweep/outputs/report_pictures.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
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
  // Every seventh float is exactly 1 and the rest shift with n, so a case packed out of order or
  // twice shows up in the comparison.
  for (int i = 0; i < 6 * 101; ++i)
    p.profiles.push_back(i % 7 == 0 ? 1.0f : 0.001f * static_cast<float>(i + n));
  for (int i = 0; i < 500; ++i) p.outlet.push_back(1.0f - 0.002f * static_cast<float>(i));
  return p;
}

// base64 and gzip undone, each block's planes put back: the floats added,
// as the page reads them.
std::vector<float> unpacked(const std::string& text) {
  std::string bytes;
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint32_t bits = 0;
  int have = 0;
  for (char c : text) {
    if (c == '=') break;
    // Each character brings 6 bits and a byte leaves once 8 are held: four characters give 24
    // bits, three bytes. Older bits shift off the top unused.
    bits = (bits << 6) | static_cast<uint32_t>(alphabet.find(c));
    have += 6;
    if (have >= 8) {
      have -= 8;
      bytes.push_back(static_cast<char>((bits >> have) & 0xFF));
    }
  }
  z_stream z{};
  // 16 added to the window bits makes zlib expect a gzip header and trailer.
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  // One inflate call with Z_FINISH must fit the whole output; the test's 110600 floats need 442400
  // bytes of these 16 MiB.
  std::string planed(1 << 24, '\0');
  z.next_in = reinterpret_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(planed.data());
  z.avail_out = static_cast<uInt>(planed.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  planed.resize(z.total_out);
  inflateEnd(&z);
  std::vector<float> out(planed.size() / 4);
  for (size_t from = 0; from < out.size(); from += sweep::kPictureBlock) {
    // The last block may be short, and its planes then lie n bytes apart, not a full block.
    const size_t n = std::min(sweep::kPictureBlock, out.size() - from);
    const auto* p = reinterpret_cast<const unsigned char*>(planed.data() + 4 * from);
    for (size_t i = 0; i < n; ++i) {
      // Lowest byte first: 1.0f, 0x3F800000, has 00, 00, 80 and 3F in its four planes. The top
      // byte is cast before its shift to stay out of an int's sign bit.
      const uint32_t u = p[i] | (p[n + i] << 8) | (p[2 * n + i] << 16) |
                         (static_cast<uint32_t>(p[3 * n + i]) << 24);
      std::memcpy(&out[from + i], &u, 4);
    }
  }
  return out;
}

TEST(PicturePacker, ThePageReadsBackEveryFloatOverBlocksAndThreads) {
  constexpr int kCases = 100;  // a little over three blocks
  std::vector<float> added;
  for (int threads : {1, 4}) {
    PicturePacker packer;
    added.clear();
    for (int n = 1; n <= kCases; ++n) {
      const Pictures p = picturesOf(n);
      packer.add(n, p);
      // Profiles before outlet, case by case, is the order the packed floats must come back in.
      added.insert(added.end(), p.profiles.begin(), p.profiles.end());
      added.insert(added.end(), p.outlet.begin(), p.outlet.end());
    }
    EXPECT_EQ(unpacked(packer.base64Member(threads)), added) << threads << " threads";
    EXPECT_EQ(packer.entries().size(), static_cast<size_t>(kCases));
  }
}

}  // namespace

// ts.png after a real run: the frame's dots and the report's glyphs at their
// cells.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <vector>

#include "device/glyphs.h"
#include "support/scratch.h"

namespace {

using tssim_test::runTssim;
using tssim_test::ScratchDir;

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> index;  // palette index per dot
  std::vector<png_color> palette;
  uint8_t at(int x, int row) const { return index[static_cast<size_t>(row * width + x)]; }
};

// libpng reports errors by longjmp; nothing here has a destructor to skip.
bool decodePng(FILE* f, Image& img) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_set_packing(png);
  img.width = static_cast<int>(png_get_image_width(png, info));
  img.height = static_cast<int>(png_get_image_height(png, info));
  png_colorp palette = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &palette, &count);
  img.palette.assign(palette, palette + count);
  png_read_update_info(png, info);
  img.index.resize(static_cast<size_t>(img.width * img.height));
  std::vector<png_bytep> rows(static_cast<size_t>(img.height));
  for (int r = 0; r < img.height; ++r) {
    rows[static_cast<size_t>(r)] = &img.index[static_cast<size_t>(r * img.width)];
  }
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Image readPng(const std::string& path) {
  Image img;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return img;
  if (!decodePng(f, img)) img = Image{};
  std::fclose(f);
  return img;
}

class RunImage : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    dir_->write("ts.dat", "0 100 10000 15 5 10 36 200 4 0.2 0 0.36\n");
    runTssim(dir_->path());
    image_ = new Image(readPng(dir_->file("ts.png")));
  }
  static void TearDownTestSuite() {
    delete image_;
    delete dir_;
  }
  static ScratchDir* dir_;
  static Image* image_;
};
ScratchDir* RunImage::dir_ = nullptr;
Image* RunImage::image_ = nullptr;

TEST_F(RunImage, IsTheWholeScreenInEightColours) {
  ASSERT_EQ(image_->width, 640);
  ASSERT_EQ(image_->height, 400);
  ASSERT_EQ(image_->palette.size(), 8u);
  EXPECT_EQ(image_->palette[1].blue, 255);  // code 1 is blue
  EXPECT_EQ(image_->palette[1].red, 0);
  EXPECT_EQ(image_->palette[7].green, 255);  // 7 is white
  EXPECT_EQ(image_->palette[7].red, 255);
}

TEST_F(RunImage, FrameDotsOnColumns20And320AndRows49And349) {
  // The profiles start on the top edge and end on the bottom one, and the
  // blue limit profile covers the frame where they meet; every frame dot is
  // drawn, and the right edge, which no profile reaches, is white.
  const Image& img = *image_;
  for (int row = 49; row <= 349; ++row) {
    EXPECT_NE(img.at(20, row), 0) << row;
    EXPECT_EQ(img.at(320, row), 7) << row;
  }
  for (int x = 20; x <= 320; ++x) {
    EXPECT_NE(img.at(x, 49), 0) << x;
    EXPECT_NE(img.at(x, 349), 0) << x;
  }
  EXPECT_EQ(img.at(19, 200), 0);
  EXPECT_EQ(img.at(321, 200), 0);
  EXPECT_EQ(img.at(100, 48), 0);
  EXPECT_EQ(img.at(100, 350), 0);
}

TEST_F(RunImage, LimitProfileIsBlueSnapshotsWhite) {
  int blue = 0, whiteInside = 0;
  for (int row = 50; row < 349; ++row) {
    for (int x = 21; x < 320; ++x) {
      blue += image_->at(x, row) == 1;
      whiteInside += image_->at(x, row) == 7;
    }
  }
  EXPECT_GT(blue, 100);
  EXPECT_GT(whiteInside, 500);
}

// Row 14 holds "Ar:0.016774" from column 46: each cell shows its glyph.
TEST_F(RunImage, RowFourteenShowsTheGlyphsOfItsLine) {
  const std::string line = "Ar:0.016774";
  for (size_t i = 0; i < line.size(); ++i) {
    const device::Glyph& g = device::findGlyph(static_cast<unsigned char>(line[i]));
    const int left = (45 + static_cast<int>(i)) * 8, top = 13 * 16;
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 8; ++c) {
        const bool on = (g.rows[r] >> (7 - c)) & 1;
        ASSERT_EQ(image_->at(left + c, top + r), on ? 7 : 0) << line[i] << " " << r << "," << c;
      }
    }
  }
}

TEST_F(RunImage, FullWidthCharactersTakeSixteenDots) {
  // Row 2, columns 46-47: the first character of the inlet line.
  const device::Glyph& g = device::findGlyph(U'入');
  ASSERT_EQ(g.width, 16);
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      const bool on = (g.rows[r] >> (15 - c)) & 1;
      ASSERT_EQ(image_->at(45 * 8 + c, 16 + r), on ? 7 : 0);
    }
  }
}

}  // namespace

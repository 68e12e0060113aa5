// The report's embedded bytes: gzip made in pieces on several threads reads
// back as one member, whatever the size against the pieces; base64 of every
// tail length.

#include "sweep/outputs/embedded_bytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace {

// What a browser's DecompressionStream("gzip") does: inflates one member
// and checks its CRC and length (inflate fails otherwise).
std::string gunzip(const std::string& in, bool* whole) {
  z_stream z{};
  inflateInit2(&z, 15 + 16);
  std::string out(in.size() * 8 + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  *whole = inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

TEST(EmbeddedBytes, GzipInPiecesReadsBackWhole) {
  std::mt19937 random(7);
  constexpr size_t kPiece = size_t{1} << 17;
  for (const size_t size :
       {size_t{0}, size_t{1}, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 77}) {
    // Half noise, half runs: both kinds of block.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
      bytes[i] = static_cast<char>(i % 2 == 0 ? random() & 0xFF : (i / 1000) & 0xFF);
    }
    for (const int threads : {1, 3, 16}) {
      bool whole = false;
      EXPECT_EQ(gunzip(sweep::gzipped(bytes, threads), &whole), bytes)
          << size << " bytes on " << threads << " threads";
      EXPECT_TRUE(whole) << size << " bytes on " << threads << " threads";
    }
  }
}

// Given a part at a time (parts that end inside pieces, on them, and span
// several), on any number of threads: the very stream of the whole at once.
TEST(EmbeddedBytes, GzipGivenInPartsIsTheWholesStream) {
  std::mt19937 random(11);
  constexpr size_t kPiece = size_t{1} << 17;
  std::string bytes(5 * kPiece + 1234, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(i % 3 == 0 ? random() & 0xFF : (i / 700) & 0xFF);
  }
  for (const size_t part : {size_t{1000}, kPiece, kPiece + 1, 3 * kPiece}) {
    for (const int threads : {1, 4}) {
      sweep::GzipWriter writer(threads);
      for (size_t at = 0; at < bytes.size(); at += part) {
        writer.add(std::string_view(bytes).substr(at, part));
      }
      EXPECT_EQ(writer.finish(), sweep::gzipped(bytes, 8)) << part << " bytes a part";
    }
  }
  bool whole = false;
  EXPECT_EQ(gunzip(sweep::GzipWriter(2).finish(), &whole), "");
  EXPECT_TRUE(whole);
}

TEST(EmbeddedBytes, Base64OfEveryTail) {
  EXPECT_EQ(sweep::base64(""), "");
  EXPECT_EQ(sweep::base64("f"), "Zg==");
  EXPECT_EQ(sweep::base64("fo"), "Zm8=");
  EXPECT_EQ(sweep::base64("foo"), "Zm9v");
  EXPECT_EQ(sweep::base64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(sweep::base64(std::string("\xff\xfe\x00", 3)), "//4A");
}

// Given a part at a time, in parts of every length against the groups of
// three, the text is the one of the whole.
TEST(EmbeddedBytes, Base64APartAtATime) {
  const std::string bytes = "tssim-sweep: the pictures of a study, one piece at a time.";
  for (size_t first = 0; first <= 4; ++first) {
    for (size_t part = 1; part <= 5; ++part) {
      sweep::Base64Writer writer;
      writer.add(std::string_view(bytes).substr(0, first));
      for (size_t at = first; at < bytes.size(); at += part) {
        writer.add(std::string_view(bytes).substr(at, part));
      }
      EXPECT_EQ(writer.finish(), sweep::base64(bytes)) << first << " then parts of " << part;
    }
  }
}

}  // namespace

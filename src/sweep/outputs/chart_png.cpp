#include "sweep/outputs/chart_png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "support/parallel.h"
#include "sweep/outputs/deflate_pieces.h"

namespace sweep {
namespace {

// A chunk: its length, type and data, then the CRC-32 of type and data.
void putChunk(std::string& out, const char (&type)[5], std::string_view data) {
  appendBigEndian32(out, static_cast<uint32_t>(data.size()));
  const size_t from = out.size();
  out.append(type, 4);
  out += data;
  const auto* typed = reinterpret_cast<const Bytef*>(out.data() + from);
  appendBigEndian32(out,
                    static_cast<uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), typed, 4 + data.size())));
}

}  // namespace

// libpng writes a zlib stream from one thread; the pieces need the stream
// made here, so the few chunks around it are written here too.
std::string chartPng(const unsigned char* image, size_t stride, int width, int height,
                     int threads) {
  // Each row behind its filter byte (0: none), its pixels as R, G, B; the
  // rows made and compressed in bands of about 128 KiB, side by side.
  const size_t rowBytes = static_cast<size_t>(width) * 3 + 1;
  const size_t bandRows = std::max<size_t>(1, (size_t{1} << 17) / rowBytes);
  const auto rows = static_cast<size_t>(height);
  const std::vector<DeflatedPiece> bands =
      tssim::support::mapInParallel((rows + bandRows - 1) / bandRows, threads, [&](size_t band) {
        const size_t from = band * bandRows, to = std::min(rows, from + bandRows);
        std::string bytes((to - from) * rowBytes, '\0');
        for (size_t y = from; y < to; ++y) {
          const unsigned char* in = image + y * stride;
          char* out = bytes.data() + (y - from) * rowBytes + 1;
          for (int x = 0; x < width; ++x, in += 4, out += 3) {
            uint32_t pixel;
            std::memcpy(&pixel, in, 4);
            out[0] = static_cast<char>((pixel >> 16) & 0xFF);
            out[1] = static_cast<char>((pixel >> 8) & 0xFF);
            out[2] = static_cast<char>(pixel & 0xFF);
          }
        }
        return deflatePiece(bytes, Checksum::kAdler32);
      });
  std::string header;
  appendBigEndian32(header, static_cast<uint32_t>(width));
  appendBigEndian32(header, static_cast<uint32_t>(height));
  // Eight bits a sample, RGB, deflate, adaptive filtering, no interlace.
  header.append("\x08\x02\x00\x00\x00", 5);
  std::string out("\x89PNG\r\n\x1a\n", 8);
  putChunk(out, "IHDR", header);
  putChunk(out, "IDAT", zlibStream(bands));
  putChunk(out, "IEND", "");
  return out;
}

}  // namespace sweep

#include "sweep/outputs/deflate_pieces.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "study/study/failure.h"
#include "support/parallel.h"

namespace sweep {
namespace {

// A final fixed-Huffman block holding only its end code: the stream's end.
constexpr char kFinalBlock[] = {0x03, 0x00};

uint32_t checkOf(std::string_view in, Checksum checksum) {
  const auto* data = reinterpret_cast<const Bytef*>(in.data());
  return checksum == Checksum::kCrc32
             ? static_cast<uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), data, in.size()))
             : static_cast<uint32_t>(adler32_z(adler32(0L, Z_NULL, 0), data, in.size()));
}

// The pieces' checksums folded into the whole's.
uint32_t combined(const std::vector<DeflatedPiece>& pieces, Checksum checksum) {
  uLong check = checksum == Checksum::kCrc32 ? crc32(0L, Z_NULL, 0) : adler32(0L, Z_NULL, 0);
  for (const DeflatedPiece& p : pieces) {
    const auto length = static_cast<z_off_t>(p.length);
    check = checksum == Checksum::kCrc32 ? crc32_combine(check, p.check, length)
                                         : adler32_combine(check, p.check, length);
  }
  return static_cast<uint32_t>(check);
}

std::string joined(const std::vector<DeflatedPiece>& pieces) {
  size_t size = 0;
  for (const DeflatedPiece& p : pieces) size += p.bytes.size();
  std::string out;
  out.reserve(size + 32);
  for (const DeflatedPiece& p : pieces) out += p.bytes;
  return out;
}

void putLittleEndian32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

DeflatedPiece deflatePiece(std::string_view in, Checksum checksum, size_t runBytes) {
  runBytes = std::min(runBytes, in.size());
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, runBytes > 0 ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK) {
    throw Failure(Failure::Kind::kSystem, "zlib cannot start");
  }
  DeflatedPiece piece;
  piece.bytes.resize(deflateBound(&z, static_cast<uLong>(in.size())) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.next_out = reinterpret_cast<Bytef*>(piece.bytes.data());
  z.avail_out = static_cast<uInt>(piece.bytes.size());
  int rc = Z_OK;
  if (runBytes > 0) {
    // The runs, then the rest at the fastest level's own strategy (the
    // change ends the runs' block).
    z.avail_in = static_cast<uInt>(runBytes);
    rc = deflate(&z, Z_NO_FLUSH);
    if (rc == Z_OK && z.avail_in != 0) rc = Z_BUF_ERROR;
    if (rc == Z_OK) rc = deflateParams(&z, 1, Z_DEFAULT_STRATEGY);
  }
  z.avail_in = static_cast<uInt>(in.size() - runBytes);
  if (rc == Z_OK) rc = deflate(&z, Z_SYNC_FLUSH);
  piece.bytes.resize(z.total_out);
  // A piece kept until its stream is joined holds its bytes, not the bound.
  piece.bytes.shrink_to_fit();
  deflateEnd(&z);
  if (rc != Z_OK || z.avail_in != 0) throw Failure(Failure::Kind::kSystem, "zlib cannot compress");
  piece.check = checkOf(in, checksum);
  piece.length = in.size();
  return piece;
}

std::vector<DeflatedPiece> deflateInPieces(std::string_view bytes, int threads, Checksum checksum,
                                           size_t pieceSize) {
  return tssim::support::mapInParallel(
      (bytes.size() + pieceSize - 1) / pieceSize, threads,
      [&](size_t i) { return deflatePiece(bytes.substr(i * pieceSize, pieceSize), checksum); });
}

std::string gzipHeader() {
  // Deflate, no name, no time, an unknown system.
  return {"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10};
}

std::string gzipTrailer(const std::vector<DeflatedPiece>& pieces) {
  std::string out(kFinalBlock, sizeof kFinalBlock);
  uint64_t length = 0;
  for (const DeflatedPiece& p : pieces) length += p.length;
  putLittleEndian32(out, combined(pieces, Checksum::kCrc32));
  putLittleEndian32(out, static_cast<uint32_t>(length & 0xFFFFFFFFu));
  return out;
}

std::string gzipMember(const std::vector<DeflatedPiece>& pieces) {
  return gzipHeader() + joined(pieces) + gzipTrailer(pieces);
}

void appendBigEndian32(std::string& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string zlibStream(const std::vector<DeflatedPiece>& pieces) {
  // The header: deflate with a 32 KiB window, the fastest level, no
  // dictionary (0x7801 is a multiple of 31, as the header's check asks).
  std::string out("\x78\x01", 2);
  out += joined(pieces);
  out.append(kFinalBlock, sizeof kFinalBlock);
  appendBigEndian32(out, combined(pieces, Checksum::kAdler32));
  return out;
}

}  // namespace sweep

#include "sweep/embedded_bytes.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "support/parallel.h"

namespace sweep {
namespace {

constexpr size_t kPiece = size_t{1} << 17;  // bytes compressed as one piece

// A raw deflate stream of `in`, at the fastest level. A piece that is not the
// last ends with a sync flush: its blocks end, and an empty stored block
// brings the stream to a byte boundary, where the next piece's blocks begin.
std::string deflatePiece(std::string_view in, bool last) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zlib cannot start");
  }
  std::string out(deflateBound(&z, in.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) {
    throw std::runtime_error("zlib cannot compress");
  }
  return out;
}

void putLittleEndian32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string gzipped(std::string_view bytes, int threads) {
  const size_t pieces = std::max<size_t>(1, (bytes.size() + kPiece - 1) / kPiece);
  std::vector<std::string> deflated(pieces);
  std::vector<uLong> crcs(pieces);
  std::vector<std::exception_ptr> errors(pieces);
  const auto piece = [&](size_t i) {
    try {
      const std::string_view in = bytes.substr(std::min(bytes.size(), i * kPiece), kPiece);
      deflated[i] = deflatePiece(in, i + 1 == pieces);
      crcs[i] = crc32(0L, reinterpret_cast<const Bytef*>(in.data()), static_cast<uInt>(in.size()));
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  tssim::support::forEachInParallel(pieces, threads, piece);
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
  // The member: its header (deflate, no name, no time), the pieces, then
  // the CRC-32 of all the bytes and their count modulo 2^32.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t i = 0; i < pieces; ++i) {
    out += deflated[i];
    const size_t length = std::min(kPiece, bytes.size() - std::min(bytes.size(), i * kPiece));
    crc = crc32_combine(crc, crcs[i], static_cast<z_off_t>(length));
  }
  putLittleEndian32(out, static_cast<uint32_t>(crc));
  putLittleEndian32(out, static_cast<uint32_t>(bytes.size() & 0xFFFFFFFFu));
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* o = out.data();
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, o += 4) {
    const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    o[0] = kDigits[v >> 18];
    o[1] = kDigits[(v >> 12) & 63];
    o[2] = kDigits[(v >> 6) & 63];
    o[3] = kDigits[v & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const uint32_t v = uint32_t{in[i]} << 16 | (two ? uint32_t{in[i + 1]} << 8 : 0);
    o[0] = kDigits[v >> 18];
    o[1] = kDigits[(v >> 12) & 63];
    if (two) o[2] = kDigits[(v >> 6) & 63];
  }
  return out;
}

}  // namespace sweep

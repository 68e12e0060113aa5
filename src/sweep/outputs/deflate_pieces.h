#pragma once
// A deflate stream made of pieces compressed on their own (on many threads,
// or as their bytes become known), joined as pigz joins them: each piece
// ends with a sync flush (its blocks end, and an empty stored block brings
// it to a byte boundary), and one empty final block ends the stream.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sweep {

// Which checksum of its bytes a piece carries: gzip's or zlib's.
enum class Checksum { kCrc32, kAdler32 };

struct DeflatedPiece {
  std::string bytes;   // raw deflate, ending on a byte boundary
  uint32_t check = 0;  // of the piece's bytes
  uint64_t length = 0;
};

// The piece of `in`, at zlib's fastest level; its first `runBytes` bytes
// with zlib's run-length strategy (for bytes that repeat only in runs, where
// it finds what the fastest level does in half the time).
DeflatedPiece deflatePiece(std::string_view in, Checksum checksum, size_t runBytes = 0);

// The size of a piece unless another is asked for.
inline constexpr size_t kDeflatePiece = size_t{1} << 17;

// `bytes` in pieces of `pieceSize`, compressed on up to `threads` threads.
std::vector<DeflatedPiece> deflateInPieces(std::string_view bytes, int threads, Checksum checksum,
                                           size_t pieceSize = kDeflatePiece);

// The pieces, in order, as one gzip member (Checksum::kCrc32 pieces), or as
// one zlib stream (Checksum::kAdler32 pieces), as a PNG holds its pixels.
std::string gzipMember(const std::vector<DeflatedPiece>& pieces);
// The member's parts, for a writer that takes the pieces as they come: its
// header, then the pieces' bytes, then the trailer of the pieces (the
// stream's final block, the CRC-32 and the length of all their bytes).
std::string gzipHeader();
std::string gzipTrailer(const std::vector<DeflatedPiece>& pieces);
std::string zlibStream(const std::vector<DeflatedPiece>& pieces);

// `v` in four bytes, the highest first (as zlib's and PNG's fields are).
void appendBigEndian32(std::string& out, uint32_t v);

}  // namespace sweep

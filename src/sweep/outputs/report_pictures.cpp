/*
 * Packs the cases' floats end to end into equal blocks and turns them into the base64 text of one
 * gzip member. add() only copies floats and cuts blocks, so a block may span cases; the counts in
 * entries_ tell them apart. base64Member() then compresses the blocks in parallel and put()
 * appends each, between header and trailer.
 */
#include "sweep/outputs/report_pictures.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "support/parallel.h"

namespace sweep {
namespace {

DeflatedPiece compressed(const std::vector<float>& block) {
  const size_t n = block.size();
  std::string planes(n * 4, '\0');
  for (size_t i = 0; i < n; ++i) {
    const auto bits = std::bit_cast<uint32_t>(block[i]);
    // Byte k of float i lands at k * n + i: with n = 3, float 1's top byte is at 10.
    for (size_t k = 0; k < 4; ++k) planes[k * n + i] = static_cast<char>((bits >> (8 * k)) & 0xFF);
  }
  // The low halves of the mantissas are noise but where a value is exactly
  // 0 or 1 (most of a profile): runs.
  return deflatePiece(planes, Checksum::kCrc32, 2 * n);
}

}  // namespace

void PicturePacker::add(int64_t caseNumber, const Pictures& p) {
  entries_.push_back({caseNumber, p.steps, p.stride, p.positions, p.outlet.size()});
  for (const std::vector<float>* part : {&p.profiles, &p.outlet}) {
    for (auto at = part->begin(); at != part->end();) {
      if (filling_.empty()) filling_.reserve(kPictureBlock);
      // With 30000 floats waiting, a part of 5000 gives 2768 to this block and 2232 to the next.
      const auto take =
          std::min(static_cast<ptrdiff_t>(kPictureBlock - filling_.size()), part->end() - at);
      filling_.insert(filling_.end(), at, at + take);
      at += take;
      if (filling_.size() == kPictureBlock) blocks_.push_back(std::exchange(filling_, {}));
    }
  }
}

void PicturePacker::put(DeflatedPiece piece) {
  if (!begun_) text_.add(gzipHeader());
  begun_ = true;
  text_.add(piece.bytes);
  piece.bytes = {};  // its length and checksum are what the trailer needs
  pieces_.push_back(std::move(piece));
}

std::string PicturePacker::base64Member(int threads) {
  // The last block may be short, and its planes with it.
  if (!filling_.empty()) blocks_.push_back(std::exchange(filling_, {}));
  for (DeflatedPiece& piece : tssim::support::mapInParallel(
           blocks_.size(), threads, [&](size_t i) { return compressed(blocks_[i]); })) {
    put(std::move(piece));
  }
  blocks_.clear();
  // Without any block put() never ran, and the trailer still needs a header before it.
  if (!begun_) text_.add(gzipHeader());
  begun_ = true;
  text_.add(gzipTrailer(pieces_));
  return text_.finish();
}

}  // namespace sweep

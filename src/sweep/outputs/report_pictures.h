#pragma once
// The report's pictures: each pictured case's floats (its profiles, then
// its outlet curve), little-endian, in blocks of kPictureBlock floats, each
// block's bytes in four planes (the first byte of every float, then the
// second, ...: the planes of the signs, exponents and high mantissas then
// compress to little) and compressed on its own, the blocks side by side.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sweep/outputs/deflate_pieces.h"
#include "sweep/outputs/embedded_bytes.h"
#include "study/store/store.h"

namespace sweep {

inline constexpr size_t kPictureBlock = 32768;  // floats a block (128 KiB)

struct PictureEntry {
  int64_t caseNumber = 0;
  uint32_t steps = 0, stride = 1, positions = 0;
  uint64_t points = 0;  // of the outlet curve
};

class PicturePacker {
 public:
  // A case's pictures, after those of the cases before it in the page.
  void add(int64_t caseNumber, const Pictures& p);
  const std::vector<PictureEntry>& entries() const { return entries_; }
  // base64 of one gzip member of every block, compressed on up to
  // `threads` threads. The packer's last call.
  std::string base64Member(int threads);

 private:
  void put(DeflatedPiece piece);

  std::vector<float> filling_;
  std::vector<PictureEntry> entries_;
  std::deque<std::vector<float>> blocks_;  // filled, not yet compressed
  std::vector<DeflatedPiece> pieces_;      // their bytes already in text_
  Base64Writer text_;
  bool begun_ = false;  // the member's header is in text_
};

}  // namespace sweep

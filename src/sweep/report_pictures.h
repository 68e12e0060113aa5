#pragma once
// The report's pictures, packed as they come: each pictured case's floats
// (its profiles, then its outlet curve), little-endian, in blocks of
// kPictureBlock floats, each block's bytes in four planes (the first byte
// of every float, then the second, ...: the planes of the signs, exponents
// and high mantissas then compress to little) and compressed on its own, so
// that a run can compress (and put in base64) the blocks its first cases
// filled while the others run.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sweep/deflate_pieces.h"
#include "sweep/embedded_bytes.h"
#include "sweep/store.h"

namespace sweep {

inline constexpr size_t kPictureBlock = 32768;  // floats a block (128 KiB)

struct PictureEntry {
  int64_t caseNumber = 0;
  uint32_t steps = 0, stride = 1, positions = 0;
  uint64_t points = 0;  // of the outlet curve
};

class PicturePacker {
 public:
  PicturePacker() = default;
  PicturePacker(const PicturePacker&) = delete;
  PicturePacker& operator=(const PicturePacker&) = delete;
  ~PicturePacker();

  // From now on each block is compressed as soon as it is filled, on a
  // thread of the packer's own at a lower priority than the cases' (a run's
  // first cases fill blocks while the others run, on the cores they leave),
  // and its text, where `taken` is given, handed to it there, in order.
  void compressAside(std::function<void(std::string_view)> taken = {});
  // A case's pictures, after those of the cases before it in the page.
  void add(int64_t caseNumber, const Pictures& p);
  const std::vector<PictureEntry>& entries() const { return entries_; }
  // base64 of one gzip member of every block, less the text handed to
  // `taken`: the blocks not yet compressed (the last, not full, among them)
  // compressed on up to `threads` threads. The packer's last call.
  std::string base64Member(int threads);

 private:
  void put(DeflatedPiece piece);
  void compressFilled();  // the aside thread
  void stopAside();

  std::vector<float> filling_;
  std::vector<PictureEntry> entries_;
  // Shared with the aside thread, under mutex_: the filled blocks it has
  // not taken, and the text of those compressed, in order (the thread
  // takes the first block and puts it before it takes the next).
  std::mutex mutex_;
  std::condition_variable filled_;
  bool stopping_ = false;
  std::deque<std::vector<float>> blocks_;  // filled, not yet compressed
  std::vector<DeflatedPiece> pieces_;      // their bytes already in text_
  Base64Writer text_;
  bool begun_ = false;  // the member's header is in text_
  std::thread aside_;
  std::function<void(std::string_view)> taken_;  // the aside thread's alone
};

}  // namespace sweep

#pragma once
// Bytes as a page embeds them: gzip (which the browser's DecompressionStream
// reads), then base64.

#include <deque>
#include <future>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sweep/outputs/deflate_pieces.h"

namespace sweep {

// One gzip member, its deflate stream compressed in pieces on up to
// `threads` threads at once (sweep/deflate_pieces.h).
std::string gzipped(std::string_view bytes, int threads);

// One gzip member of bytes given a part at a time, each piece compressed on
// a thread of its own once it is full (at most `threads` of them at once):
// what stays in memory is the compressed bytes, and a piece a thread of
// the others. The same stream as gzipped() of them all makes.
class GzipWriter {
 public:
  explicit GzipWriter(int threads) : threads_(threads) {}
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;
  void add(std::string_view bytes);
  std::string finish();  // the member; the writer is then empty

 private:
  void launch();
  int threads_;
  std::string filling_;
  std::deque<std::future<DeflatedPiece>> inFlight_;
  std::vector<DeflatedPiece> done_;
};

std::string base64(std::string_view bytes);

// base64 of bytes given a part at a time: the same text as base64() of them
// all at once.
class Base64Writer {
 public:
  void add(std::string_view bytes);
  // The text of the whole groups given so far, from where the last take()
  // ended; the bytes of a group not yet whole stay for the next.
  std::string take() { return std::exchange(text_, {}); }
  std::string finish();  // the text not yet taken; the writer is then empty

 private:
  std::string text_;
  std::string held_;  // the last bytes given, fewer than three
};

}  // namespace sweep

#pragma once
// Bytes as a page embeds them: gzip (which the browser's DecompressionStream
// reads), then base64.

#include <string>
#include <string_view>
#include <utility>

namespace sweep {

// One gzip member, its deflate stream compressed in pieces on up to
// `threads` threads at once (sweep/deflate_pieces.h).
std::string gzipped(std::string_view bytes, int threads);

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

/*
 * Turns the raw chunks of readMore into characters taken one at a time. Both peek and advance go
 * through fill, which asks for chunks only until pending_ is long enough; once ended_ is set it
 * asks for no more, but characters already queued can still be read.
 */
#include "case/char_source.h"

namespace tssim::detail {

namespace {
constexpr char kCtrlZ = 0x1A;
}

bool CharSource::fill(size_t count) {
  std::string chunk;
  while (pending_.size() < count && !ended_) {
    chunk.clear();
    if (!readMore(chunk)) {
      ended_ = true;
      break;
    }
    for (char c : chunk) {
      if (c == kCtrlZ) {
        ended_ = true;
        break;
      }
      if (c != '\r') pending_.push_back(c);
    }
  }
  return pending_.size() >= count;
}

int CharSource::peek(size_t ahead) {
  if (!fill(ahead + 1)) return kEnd;
  return static_cast<unsigned char>(pending_[ahead]);
}

void CharSource::advance() {
  if (!fill(1)) return;
  const auto c = static_cast<unsigned char>(pending_.front());
  if (c == '\n') {
    ++line_;
    column_ = 1;
  } else if ((c & 0xC0) != 0x80) {
    // Only the first byte of a character counts: of E3 81 82, E3 moves the column and the other
    // two do not.
    ++column_;
  }
  ++offset_;
  pending_.pop_front();
}

bool StringSource::readMore(std::string& out) {
  if (text_.empty()) return false;
  const size_t n = text_.size() < 4096 ? text_.size() : 4096;
  out.assign(text_.substr(0, n));
  text_.remove_prefix(n);
  return true;
}

bool FileSource::readMore(std::string& out) {
  char buffer[65536];
  const long n = file_.read(buffer, sizeof buffer);
  if (n > 0) {
    out.assign(buffer, static_cast<size_t>(n));
    return true;
  }
  // A count of zero ends the source without marking it failed.
  if (n < 0) failed_ = true;
  return false;
}

}  // namespace tssim::detail

/*
 * Turns bytes into gzip members and base64 text, either in one call or through writers fed a chunk
 * at a time. GzipWriter cuts its input into fixed-size pieces, compresses them on other threads
 * and joins them in input order. Base64Writer carries an incomplete group of three from one add()
 * to the next, so how the input is split doesn't change the text.
 */
#include "sweep/outputs/embedded_bytes.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "sweep/outputs/deflate_pieces.h"

namespace sweep {

std::string gzipped(std::string_view bytes, int threads) {
  return gzipMember(deflateInPieces(bytes, threads, Checksum::kCrc32));
}

// Reached with pieces in flight if finish() was not called; wait() leaves a task's exception in
// its future, where get() would throw from the destructor.
GzipWriter::~GzipWriter() {
  for (std::future<DeflatedPiece>& f : inFlight_) f.wait();
}

void GzipWriter::add(std::string_view bytes) {
  // The pieces are deflateInPieces' own, so that the stream is the same.
  while (!bytes.empty()) {
    const size_t room = kDeflatePiece - filling_.size();
    // substr() stops at the end of a short chunk. From empty, 300000 bytes launch two pieces of
    // 131072 and leave 37856 in filling_.
    filling_.append(bytes.substr(0, room));
    bytes.remove_prefix(std::min(room, bytes.size()));
    if (filling_.size() == kDeflatePiece) launch();
  }
}

void GzipWriter::launch() {
  if (static_cast<int>(inFlight_.size()) >= std::max(threads_, 1)) {
    // Waits for the oldest piece, even if a later one is ready, which keeps done_ in stream order.
    done_.push_back(inFlight_.front().get());
    inFlight_.pop_front();
  }
  inFlight_.push_back(std::async(std::launch::async, [piece = std::exchange(filling_, {})] {
    return deflatePiece(piece, Checksum::kCrc32);
  }));
}

std::string GzipWriter::finish() {
  // The last piece may be short; with no input there is none, and the member holds empty data.
  if (!filling_.empty()) launch();
  while (!inFlight_.empty()) {
    done_.push_back(inFlight_.front().get());
    inFlight_.pop_front();
  }
  return gzipMember(std::exchange(done_, {}));
}

namespace {

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends the digits of `bytes`, whole groups of three, and returns how
// many bytes are left over.
size_t appendGroups(std::string& out, std::string_view bytes) {
  const size_t whole = bytes.size() / 3 * 3;
  const size_t from = out.size();
  out.resize(from + whole / 3 * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* o = out.data() + from;
  for (size_t i = 0; i < whole; i += 3, o += 4) {
    const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    o[0] = kDigits[v >> 18];
    o[1] = kDigits[(v >> 12) & 63];
    o[2] = kDigits[(v >> 6) & 63];
    o[3] = kDigits[v & 63];
  }
  return bytes.size() - whole;
}

// The last one or two bytes, padded.
void appendTail(std::string& out, std::string_view tail) {
  if (tail.empty()) return;
  const auto* in = reinterpret_cast<const unsigned char*>(tail.data());
  const bool two = tail.size() == 2;
  // Missing bytes count as zero bits: the single byte 0x4D gives digits 19 and 16, so "TQ==".
  const uint32_t v = uint32_t{in[0]} << 16 | (two ? uint32_t{in[1]} << 8 : 0);
  out += kDigits[v >> 18];
  out += kDigits[(v >> 12) & 63];
  out += two ? kDigits[(v >> 6) & 63] : '=';
  out += '=';
}

}  // namespace

std::string base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const size_t left = appendGroups(out, bytes);
  appendTail(out, bytes.substr(bytes.size() - left));
  return out;
}

void Base64Writer::add(std::string_view bytes) {
  if (!held_.empty()) {
    // The held bytes and the first new ones make a group.
    const size_t more = std::min(bytes.size(), 3 - held_.size());
    held_.append(bytes.substr(0, more));
    bytes.remove_prefix(more);
    if (held_.size() < 3) return;
    appendGroups(text_, held_);
    held_.clear();
  }
  const size_t left = appendGroups(text_, bytes);
  // At most two bytes stay held, and padding waits for finish(), since '=' may only end the text.
  held_.assign(bytes.substr(bytes.size() - left));
}

std::string Base64Writer::finish() {
  appendTail(text_, held_);
  held_.clear();
  return std::exchange(text_, {});
}

}  // namespace sweep

// The code page 932 primitives through the C library's iconv.

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "port/code_page.h"

namespace tssim::port {
namespace {

// Converts between UTF-8 and code page 932 through two iconv descriptors, each opened on first use
// as a function's own static and kept until the program ends. A descriptor carries conversion
// state from call to call, so both functions reset it before converting, and calls that share one
// must not overlap.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    // Throwing here means the destructor never runs, so iconv_close is not given the invalid
    // descriptor.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  // A copy would close the same descriptor a second time.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Converts all of `in`; throws when a character has no form in the target.
size_t convertAll(iconv_t cd, std::string_view in, std::string& out) {
  // Drops any state an earlier call left behind, including one that threw midway.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buffer[256];
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // Appended before the result is looked at, because a call that stops with E2BIG has already
    // filled part of the buffer: 300 ASCII characters come out as 256, then 44.
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (errno == EINVAL) return srcLeft;  // incomplete character at the end
    throw std::runtime_error("text has no code page 932 form");
  }
  return 0;
}

}  // namespace

std::string utf8ToCp932(std::string_view utf8) {
  static const Converter c("CP932", "UTF-8");
  std::string out;
  if (convertAll(c.get(), utf8, out) != 0) {
    throw std::runtime_error("text ends inside a UTF-8 character");
  }
  return out;
}

char32_t cp932ToCodePoint(std::string_view bytes) {
  static const Converter c("UTF-32LE", "CP932");
  iconv(c.get(), nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(bytes.data());
  size_t srcLeft = bytes.size();
  unsigned char buffer[8] = {};
  char* dst = reinterpret_cast<char*>(buffer);
  size_t dstLeft = sizeof buffer;
  if (iconv(c.get(), &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return 0;
  // One code point is exactly four bytes of UTF-32. Empty input leaves all 8 free and two
  // characters leave none, so both give 0.
  if (dstLeft != sizeof buffer - 4) return 0;
  return static_cast<char32_t>(buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) |
                               (buffer[3] << 24));
}

}  // namespace tssim::port

#include "device/encoding.h"

#include <cerrno>
#include <stdexcept>

namespace device {
namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Converts as much of `in` as forms whole characters; returns the number of
// input bytes left unconverted (an incomplete character at the end). An
// invalid byte is replaced by '?' so that a stray byte never stops the stream.
size_t convertAll(iconv_t cd, std::string_view in, std::string& out, bool strict) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buffer[256];
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (errno == EINVAL) return srcLeft;  // incomplete character at the end
    if (strict) throw std::runtime_error("text has no code page 932 form");
    out.push_back('?');
    ++src;
    --srcLeft;
  }
  return 0;
}

}  // namespace

std::string utf8ToCp932(std::string_view utf8) {
  static const Converter c("CP932", "UTF-8");
  std::string out;
  if (convertAll(c.get(), utf8, out, true) != 0) {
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
  if (dstLeft != sizeof buffer - 4) return 0;
  return static_cast<char32_t>(buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) |
                               (buffer[3] << 24));
}

Cp932ToUtf8::Cp932ToUtf8() : cd_(iconv_open("UTF-8", "CP932")) {
  if (cd_ == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error("iconv cannot convert from CP932 to UTF-8");
  }
}

Cp932ToUtf8::~Cp932ToUtf8() {
  iconv_close(cd_);
}

std::string Cp932ToUtf8::convert(std::string_view cp932) {
  pending_.append(cp932);
  std::string out;
  size_t left = convertAll(cd_, pending_, out, false);
  pending_.erase(0, pending_.size() - left);
  return out;
}

}  // namespace device

#include "case/number_scanner.h"

#include <cstdlib>
#include <string>

namespace tssim::detail {
namespace {

bool isDigit(int c) {
  return c >= '0' && c <= '9';
}
bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void skipSpace(CharSource& in) {
  while (isSpace(in.peek())) in.advance();
}

// Moves `count` characters from the source into `text`.
void take(CharSource& in, size_t count, std::string* text) {
  for (size_t i = 0; i < count; ++i) {
    if (text != nullptr) text->push_back(static_cast<char>(in.peek()));
    in.advance();
  }
}

}  // namespace

bool scanInteger(CharSource& in, int64_t& value) {
  skipSpace(in);
  size_t signLength = (in.peek() == '+' || in.peek() == '-') ? 1 : 0;
  if (!isDigit(in.peek(signLength))) return false;
  const bool negative = signLength == 1 && in.peek() == '-';
  take(in, signLength, nullptr);
  int64_t magnitude = 0;
  while (isDigit(in.peek())) {
    const int digit = in.peek() - '0';
    magnitude = magnitude >= kIntegerSaturation / 10 ? kIntegerSaturation : magnitude * 10 + digit;
    in.advance();
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

bool scanReal(CharSource& in, float& value) {
  skipSpace(in);
  size_t at = (in.peek() == '+' || in.peek() == '-') ? 1 : 0;
  // Find the length of the number first, so that nothing is consumed when
  // there is none.
  const bool leadingDigit = isDigit(in.peek(at));
  if (!leadingDigit && !(in.peek(at) == '.' && isDigit(in.peek(at + 1)))) return false;
  std::string text;
  take(in, at, &text);
  while (isDigit(in.peek())) take(in, 1, &text);
  if (in.peek() == '.') {
    take(in, 1, &text);
    while (isDigit(in.peek())) take(in, 1, &text);
  }
  if (in.peek() == 'e' || in.peek() == 'E') {
    const size_t exponentSign = (in.peek(1) == '+' || in.peek(1) == '-') ? 1 : 0;
    if (isDigit(in.peek(1 + exponentSign))) {
      take(in, 1 + exponentSign, &text);
      while (isDigit(in.peek())) take(in, 1, &text);
    }
  }
  // strtof rounds the decimal text once, straight to single precision; going
  // through double would round twice.
  value = std::strtof(text.c_str(), nullptr);
  return true;
}

}  // namespace tssim::detail

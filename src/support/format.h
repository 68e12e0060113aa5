#pragma once
// printf-style formatting into a string sized for the text: nothing is ever
// cut short. Shared by the programs' reports.

#include <cstdio>
#include <string>

namespace tssim::support {

template <typename... Args>
std::string format(const char* fmt, Args... args) {
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, fmt, args...);
  return out;
}

}  // namespace tssim::support

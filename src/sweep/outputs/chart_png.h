#pragma once
// A chart's pixels as a PNG file's bytes.

#include <cstddef>
#include <string>

namespace sweep {

// `image` holds `height` rows `stride` bytes apart, each of `width` pixels
// of 32 bits in the machine's order, 0x00RRGGBB (cairo's RGB24). The rows
// are compressed in pieces on up to `threads` threads (a chart is mostly
// flat colour: unfiltered rows at zlib's fastest level take a fifth of
// libpng's default time, for a file a fifth larger).
std::string chartPng(const unsigned char* image, size_t stride, int width, int height, int threads);

}  // namespace sweep

#pragma once
// A chart's pixels as a PNG file's bytes.

#include <string>
#include <vector>

namespace sweep {

// `rgb` holds width × height pixels of three bytes, row by row. Written for
// speed (a chart is mostly flat colour: the fast settings cost a fifth of
// the default's time for a file a fifth larger). Empty when libpng fails.
std::string chartPng(const std::vector<unsigned char>& rgb, int width, int height);

}  // namespace sweep

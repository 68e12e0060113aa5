#pragma once
// Bytes as a page embeds them: gzip (which the browser's DecompressionStream
// reads), then base64.

#include <string>
#include <string_view>

namespace sweep {

// One gzip member, its deflate stream compressed in pieces on up to
// `threads` threads at once (each piece ends on a byte boundary with an
// empty stored block, so the pieces join into one stream, as pigz does).
std::string gzipped(std::string_view bytes, int threads);

std::string base64(std::string_view bytes);

}  // namespace sweep

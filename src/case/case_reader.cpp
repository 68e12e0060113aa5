#include "case/case_reader.h"

#include <algorithm>

#include "case/derivation.h"
#include "case/number_scanner.h"
#include "port/file.h"

namespace tssim::detail {
namespace {

// A number too large for a 16-bit field saturates: it never wraps into a
// different value that the program would accept (70000 divisions must stay
// over the limit, and a non-zero inlet shape must stay non-zero).
int16_t saturate16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// Reads up to `count` integers; returns how many were read.
template <size_t N>
size_t scanIntegers(CharSource& in, int64_t (&values)[N]) {
  size_t n = 0;
  while (n < N && scanInteger(in, values[n])) ++n;
  return n;
}

template <size_t N>
void scanReals(CharSource& in, float* const (&fields)[N]) {
  for (float* field : fields) {
    if (!scanReal(in, *field)) return;
  }
}

// The refusals that reading itself finds, in the order the report meets
// them: the node count is shown before the step count, and the step count
// before any real.
std::optional<tssim::Refusal> readingRefusal(const Case& p, const CaseReadNotes& notes) {
  using tssim::Reason;
  if (p.nodeCount > kMaxNodeCount) return tssim::Refusal(Reason::kTooManyNodes);
  if (notes.stepCountTooLarge) return tssim::Refusal(Reason::kTooManySteps);
  if (!caseValuesFinite(p)) return tssim::Refusal(Reason::kValueOutOfRange);
  return std::nullopt;
}

tssim::CaseReading readFrom(CharSource& in) {
  tssim::CaseReading reading;
  const CaseReadNotes notes = readCaseFields(in, reading.values);
  if (in.failed()) {
    reading.values = {};
    reading.refusal = tssim::Refusal(tssim::Reason::kCaseFileUnreadable);
    return reading;
  }
  reading.refusal = readingRefusal(reading.values, notes);
  return reading;
}

}  // namespace

CaseReadNotes readCaseFields(CharSource& in, Case& p) {
  CaseReadNotes notes;
  int64_t integers[3] = {0, 0, 0};
  const size_t read = scanIntegers(in, integers);
  if (read > 0) p.inletShape = saturate16(integers[0]);
  if (read > 1) p.nodeCount = saturate16(integers[1]);
  if (read > 2) {
    notes.stepCountTooLarge = integers[2] > INT32_MAX;
    p.stepCount = static_cast<int32_t>(std::clamp<int64_t>(integers[2], INT32_MIN, INT32_MAX));
  }
  scanReals(in, {&p.initialTemp, &p.inletTemp, &p.supplyLimitTemp, &p.flowRate});
  scanReals(in, {&p.tankVolume, &p.waterDepth, &p.inletSize, &p.weirWidth});
  scanReals(in, {&p.diffusivity});
  return notes;
}

}  // namespace tssim::detail

namespace tssim {

CaseReading readCase(std::string_view bytes) {
  detail::StringSource in(bytes);
  return detail::readFrom(in);
}

CaseReading readCaseFile(const std::string& path) {
  const std::unique_ptr<port::InputFile> file = port::InputFile::open(path);
  if (file == nullptr) return {{}, Refusal(Reason::kCaseFileUnreadable)};
  detail::FileSource in(*file);
  return detail::readFrom(in);
}

}  // namespace tssim

#include "case/load_case.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/texts.h"
#include "case/derived_parameters.h"
#include "case/number_scanner.h"

namespace tscase {
namespace {

namespace text = app::text;
namespace row = app::row;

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

void showRealLines(app::Report& report, const CaseParameters& p) {
  const bool pipe = p.inletShape == 0;
  report.realLine(row::kInitialTemp, text::kInitialTemp, p.initialTemp, text::kCelsius);
  report.realLine(row::kInletTemp, text::kInletTemp, p.inletTemp, text::kCelsius);
  report.realLine(row::kSupplyLimitTemp, text::kSupplyLimitTemp, p.supplyLimitTemp, text::kCelsius);
  report.realLine(row::kFlowRate, text::kFlowRate, p.flowRate, text::kCubicMetresPerHour);
  report.realLine(row::kTankVolume, text::kTankVolume, p.tankVolume, text::kCubicMetres);
  report.realLine(row::kWaterDepth, text::kWaterDepth, p.waterDepth, text::kMetres);
  if (pipe) {
    report.realLine(row::kInletSize, text::kPipeDiameter, p.inletSize, text::kMetres);
  } else {
    report.realLine(row::kInletSize, text::kWeirHeight, p.inletSize, text::kMetres);
    report.realLine(row::kWeirWidth, text::kWeirWidth, p.weirWidth, text::kMetres);
  }
}

}  // namespace

CaseReadNotes readCaseFields(CharSource& in, CaseParameters& p) {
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

std::optional<int> loadCase(app::Report& report, CaseParameters& p, const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // A directory opens on this system but cannot be read as a case file.
  const bool readable = fd >= 0 && ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  CaseReadNotes notes;
  bool readFailed = !readable;
  if (readable) {
    FdSource in(fd);
    notes = readCaseFields(in, p);
    readFailed = in.failed();
  }
  if (fd >= 0) ::close(fd);
  if (readFailed) {
    p = CaseParameters{};
    report.write(text::kMissingCaseFile);
    return 255;
  }

  return showCase(report, p, notes);
}

std::optional<int> showCase(app::Report& report, const CaseParameters& p,
                            const CaseReadNotes& notes) {
  report.line(row::kInletShape, p.inletShape == 0 ? text::kInletPipe : text::kInletWeir);
  report.integerLine(row::kNodeCount, text::kNodeCount, p.nodeCount);
  if (p.nodeCount > kMaxNodeCount) {
    report.line(row::kStepCount, text::kNodeCountOverLimit);
    return 1;
  }
  if (notes.stepCountTooLarge) {
    report.line(row::kStepCount, text::kStepCountOverLimit);
    return 1;
  }
  report.integerLine(row::kStepCount, text::kStepCount, p.stepCount);
  // A value beyond single precision is refused before any real is shown, so
  // that no line shows an infinity.
  if (!caseValuesFinite(p)) {
    report.line(row::kAr, text::kValueOutOfRange);
    return 1;
  }
  showRealLines(report, p);
  return std::nullopt;
}

}  // namespace tscase

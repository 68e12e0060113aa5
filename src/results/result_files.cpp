#include "results/result_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace results {
namespace {

// Appends "%f" of a single-precision value widened to double, and `after`,
// whose "\n" becomes CR LF.
void appendValue(std::string& out, float v, const char* after) {
  // The longest "%f" of a float, -FLT_MAX, takes 47 characters.
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(v));
  out.append(buffer, static_cast<size_t>(n));
  for (const char* c = after; *c != '\0'; ++c) {
    if (*c == '\n') out.push_back('\r');
    out.push_back(*c);
  }
}

void tell(const std::string& path, int error) {
  std::fprintf(stderr, "tssim: %s: %s\n", path.c_str(), std::strerror(error));
}

enum class WriteStep { kDone, kOpenFailed, kWriteFailed };

// Opens with "w" (created, or emptied and rewritten), writes, closes; every
// step checked.
WriteStep writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    tell(path, errno);
    return WriteStep::kOpenFailed;
  }
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  int error = errno;
  const bool flushed = std::fflush(f) == 0;
  if (error == 0) error = errno;
  const bool closed = std::fclose(f) == 0;
  if (error == 0) error = errno;
  if (written && flushed && closed) return WriteStep::kDone;
  tell(path, error != 0 ? error : EIO);
  return WriteStep::kWriteFailed;
}

}  // namespace

std::string tsOutText(const tscase::DerivedParameters& d, const model::PerformanceResults& p) {
  std::string out = " ";
  appendValue(out, d.archimedesNumber, " ");
  appendValue(out, d.diffusionNumber, " ");
  appendValue(out, d.depthRatio, " ");
  appendValue(out, d.limitTheta, " ");
  appendValue(out, p.Qs, " ");
  appendValue(out, p.Etas, " ");
  appendValue(out, p.Eta1, "\n");
  return out;
}

std::string ondoOutText(int nodeCount, const model::ProfileStore& profiles) {
  std::string out;
  out.reserve(static_cast<size_t>(nodeCount + 1) * 64);
  for (int j = 0; j <= nodeCount && j < tscase::kProfileCapacity; ++j) {
    const auto at = static_cast<size_t>(j);
    for (const model::Profile& snapshot : profiles.snapshots) appendValue(out, snapshot[at], " ");
    appendValue(out, profiles.limitProfile[at], "\n");
  }
  return out;
}

FilesOutcome writeResultFiles(const tscase::CaseParameters& c, const tscase::DerivedParameters& d,
                              const model::ProfileStore& profiles,
                              const model::PerformanceResults& performance,
                              const std::string& directory) {
  const std::string prefix = directory.empty() ? "" : directory + "/";
  // A failed write of ts.out ends the run as a failed open does: the run must
  // not report success over a short or missing result.
  if (writeFile(prefix + "ts.out", tsOutText(d, performance)) != WriteStep::kDone) {
    return FilesOutcome::kStopped;
  }
  switch (writeFile(prefix + "ondo.out", ondoOutText(c.nodeCount, profiles))) {
    case WriteStep::kDone:
      return FilesOutcome::kWritten;
    case WriteStep::kOpenFailed:
      return FilesOutcome::kStopped;
    case WriteStep::kWriteFailed:
      return FilesOutcome::kOndoOutFailed;
  }
  return FilesOutcome::kStopped;
}

}  // namespace results

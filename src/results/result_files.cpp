#include "tssim/result_files.h"

#include <cstdio>
#include <memory>

#include "port/file.h"

namespace tssim {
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

}  // namespace

std::string tsOutText(const DerivedNumbers& d, const Figures& p) {
  std::string out = " ";
  appendValue(out, d.Ar, " ");
  appendValue(out, d.K, " ");
  appendValue(out, d.L, " ");
  appendValue(out, d.Tlimit, " ");
  appendValue(out, p.Qs, " ");
  appendValue(out, p.Etas, " ");
  appendValue(out, p.Eta1, "\n");
  return out;
}

std::string tsOutText(const RunResult& result) {
  return tsOutText(result.derived, result.figures);
}

std::string ondoOutText(int nodeCount, const Profiles& profiles) {
  std::string out;
  if (nodeCount < 0) return out;
  out.reserve(static_cast<size_t>(nodeCount + 1) * 64);
  for (int j = 0; j <= nodeCount && j < kProfileCapacity; ++j) {
    const auto at = static_cast<size_t>(j);
    for (const Profile& snapshot : profiles.snapshots) appendValue(out, snapshot[at], " ");
    appendValue(out, profiles.limit[at], "\n");
  }
  return out;
}

std::string ondoOutText(const RunResult& result) {
  return ondoOutText(result.nodeCount(), result.profiles);
}

FilesOutcome writeResultFiles(const RunResult& result, const std::string& directory) {
  const std::string prefix = directory.empty() ? "" : directory + "/";
  // Both files are written beside their names and put in place only once
  // both are whole: a run that fails or is killed leaves the earlier pair as
  // it was, and a link planted at either name is replaced, never written
  // through. A failed ts.out ends the run as a failed open does: the run
  // must not report success over a short or missing result.
  const std::string tsOut = prefix + "ts.out";
  const std::string ondoOut = prefix + "ondo.out";
  port::WriteResult failure;
  const std::unique_ptr<port::ReplacingFile> ts = port::ReplacingFile::open(tsOut, failure);
  if (!ts) return {FilesWritten::kStopped, tsOut, failure.reason};
  ts->append(tsOutText(result));
  if (const port::WriteResult w = ts->flush(); !w.ok()) {
    return {FilesWritten::kStopped, tsOut, w.reason};
  }
  const std::unique_ptr<port::ReplacingFile> ondo = port::ReplacingFile::open(ondoOut, failure);
  if (!ondo) return {FilesWritten::kStopped, ondoOut, failure.reason};
  ondo->append(ondoOutText(result));
  if (const port::WriteResult w = ondo->flush(); !w.ok()) {
    return {FilesWritten::kOndoOutFailed, ondoOut, w.reason};
  }
  if (const port::WriteResult w = ts->commit(); !w.ok()) {
    return {FilesWritten::kStopped, tsOut, w.reason};
  }
  if (const port::WriteResult w = ondo->commit(); !w.ok()) {
    return {FilesWritten::kOndoOutFailed, ondoOut, w.reason};
  }
  return {};
}

}  // namespace tssim

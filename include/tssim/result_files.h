#pragma once
// The two result files of a finished run, byte for byte as tssim writes them:
// ts.out (one line: Ar, K, L, Tlimit, Qs, Etas, Eta1) and ondo.out (one line
// per profile position: the five snapshots and the limit profile), every
// value "%f", CR LF line ends.

#include <string>

#include "tssim/run.h"

namespace tssim {

std::string tsOutText(const DerivedNumbers& derived, const Figures& figures);
std::string tsOutText(const RunResult& result);
std::string ondoOutText(int nodeCount, const Profiles& profiles);
std::string ondoOutText(const RunResult& result);

enum class FilesWritten : uint8_t {
  kBoth,           // both files complete
  kOndoOutFailed,  // ts.out whole; ondo.out could not be written whole
  kStopped,        // ts.out failed, or ondo.out could not be created
};

struct FilesOutcome {
  FilesWritten written = FilesWritten::kBoth;
  std::string failedPath;  // the file that failed, when one did
  std::string reason;      // the system's reason
  bool ok() const { return written == FilesWritten::kBoth; }
};

// Writes ts.out and then ondo.out in `directory` (the current one when
// empty), in binary mode, each beside its name; both are put in place once
// both are whole, so that a failure (or a kill) leaves the earlier pair as it
// was. Stops at the first file that cannot be written.
FilesOutcome writeResultFiles(const RunResult& result, const std::string& directory = {});

}  // namespace tssim

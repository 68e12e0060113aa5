#pragma once
// The two result files of a run: ts.out (one line: Ar, K, L, Tlimit, Qs,
// Etas, Eta1) and ondo.out (one line per profile position: the five
// snapshots and the limit profile). Text with CR LF line ends.

#include <string>

#include "case/case_parameters.h"
#include "case/derived_parameters.h"
#include "model/profile_capture.h"

namespace results {

enum class FilesOutcome {
  kWritten,        // both files complete
  kOndoOutFailed,  // ondo.out opened but a write or its close failed
  kStopped,        // ts.out failed, or ondo.out could not be created: end the run now
};

// The bytes of each file.
std::string tsOutText(const tscase::DerivedParameters& d, const model::PerformanceResults& p);
std::string ondoOutText(int nodeCount, const model::ProfileStore& profiles);

// Writes ts.out and then ondo.out in `directory` (the current one when
// empty). Every failure is also told on standard error, with the file's
// name and the system's reason.
FilesOutcome writeResultFiles(const tscase::CaseParameters& c, const tscase::DerivedParameters& d,
                              const model::ProfileStore& profiles,
                              const model::PerformanceResults& performance,
                              const std::string& directory = {});

}  // namespace results

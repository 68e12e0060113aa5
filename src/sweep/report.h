#pragma once
// DIR/report.html: one self-contained page of what a study found, for any
// browser opened on the file (no network): its page script is built from
// report/ and embedded in tssim-sweep, its data embedded in the page.

#include <string>
#include <vector>

#include "sweep/best.h"
#include "sweep/store.h"

namespace sweep {

// At most this many cases' pictures go into one report (a 1000-case study
// of N = 100 stays within a few megabytes).
inline constexpr int64_t kMostPicturedCases = 1000;

// Writes DIR/report.html from the study's meta, its finished cases, their
// ranking by the study's [select] and the store's pictures (read one case at
// a time).
void writeReport(const std::string& dir, const StudyMeta& meta,
                 const std::vector<StoredCase>& cases, const Ranking& ranking, Store& store);

}  // namespace sweep

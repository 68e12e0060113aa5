#pragma once
// DIR/report.html: one self-contained page of what a study found, for any
// browser opened on the file (no network): its page script is built from
// report/ and embedded in tssim-sweep, its data embedded in the page.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sweep/best.h"
#include "sweep/report_pictures.h"
#include "sweep/results_rows.h"
#include "sweep/store.h"

namespace sweep {

// At most this many cases' pictures go into one report (a 1000-case study
// of N = 100 stays within a few megabytes).
inline constexpr int64_t kMostPicturedCases = 1000;

// What the report takes from the rows of results.csv, gathered one row at a
// time: their fields, counts, and each axis's values as the rows write them.
struct ReportRows {
  explicit ReportRows(const std::vector<Axis>& axes);
  void add(const ResultsRow& row);

  std::vector<std::vector<std::string>> fields;
  std::map<std::string, int64_t> refused, flagged;  // by reason, by flag
  std::vector<std::vector<std::string>> shown;      // by axis and level

 private:
  const std::vector<Axis>& axes_;
  std::vector<std::vector<bool>> seen_;
};

// The bytes of report.html, from the study's meta, its finished cases and
// their rows, their ranking by the study's [select] and their pictures:
// `packed` where given (every completed case's, packed as they ran), else
// the store's (read one case at a time).
std::string reportOf(const StudyMeta& meta, const std::vector<StoredCase>& cases,
                     const ReportRows& rows, const Ranking& ranking, Store& store,
                     PicturePacker* packed = nullptr);

}  // namespace sweep

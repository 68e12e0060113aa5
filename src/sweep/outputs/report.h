#pragma once
// DIR/report.html: one self-contained page of what a study found, for any
// browser opened on the file (no network): its page script is built from
// report/ and embedded in tssim-sweep, its data embedded in the page.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "port/file.h"
#include "sweep/outputs/best.h"
#include "sweep/outputs/embedded_bytes.h"
#include "sweep/outputs/report_pictures.h"
#include "study/rows/results_rows.h"
#include "study/store/store.h"

namespace sweep {

// At most this many cases' pictures go into one report (a 1000-case study
// of N = 100 stays within a few megabytes).
inline constexpr int64_t kMostPicturedCases = 1000;

// At most this many rows go into one report, which a browser opens within
// seconds; a larger study's report holds a sample of them (every k-th, and
// the best designs) and says so, and results.csv holds them all.
inline constexpr int64_t kMostReportRows = 200000;

// What the report takes from the rows of results.csv, gathered one row at a
// time: their fields (a sample of them, of `total` rows more than the
// report holds), counts, and each axis's values as the rows write them.
struct ReportRows {
  ReportRows(const std::vector<Axis>& axes, int64_t total, int64_t most = kMostReportRows);
  void add(const ResultsRow& row);
  // A row the sample left out (a best design's), after the others.
  void keep(const ResultsRow& row);
  bool kept(int64_t number) const;

  // The page's JSON as far as the rows: its first member, the rows' fields
  // as JSON arrays, compressed as they come (a report of 2·10⁵ rows holds
  // some tens of megabytes of them as text).
  GzipWriter json;
  std::string levelsText;  // the kept rows' cases' levels as JSON arrays, comma-separated
  int64_t stride = 1;      // every stride-th row is kept
  int64_t seen = 0;        // rows added
  // The kept rows' cases: those of the sample in order, then those kept after.
  std::vector<int64_t> keptCases;
  std::map<std::string, int64_t> refused, flagged;  // by reason, by flag
  std::vector<std::vector<std::string>> shown;      // by axis and level
  // The cases with each field's least and greatest value, and the first
  // case's values: the base case's ranges.
  std::optional<tssim::Case> first;
  std::array<tssim::Case, tssim::kCaseFieldCount> low{}, high{};

 private:
  const std::vector<Axis>& axes_;
  std::vector<std::vector<bool>> seen_;
  size_t sampled_ = 0;  // keptCases' first, in order
};

// What the page holds beside its script: its data as JSON (one gzip
// member), and its pictures' text.
struct ReportData {
  std::string jsonGzipped;
  std::string pictures;
};

// The report's data, from the study's meta, its finished cases' rows
// (whose texts it takes), their ranking by the study's [select] and their
// pictures, read from the store one case at a time.
ReportData reportOf(const StudyMeta& meta, ReportRows&& rows, const Ranking& ranking, Store& store);

// Writes DIR/report.html (beside, then renamed into place); throws
// std::runtime_error naming the file when it cannot be written.
void writeReport(const std::string& dir, const std::string& title, const ReportData& data);

}  // namespace sweep

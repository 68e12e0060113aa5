#pragma once
// A study whose base is a tank in operation (`operation = "year.toml"` in
// the study file): run into a directory's store, sized, read back. The
// operation studies (src/study/operations, their commands and outputs in
// src/sweep/operations) are behind this
// header; Python calls them through it. See doc/operation-studies.md.

#include <atomic>
#include <optional>
#include <string>

#include "tssim/study.h"

namespace tssim::study {

// Whether DIR holds the store of an operation study.
bool isOperationStudyDir(const std::string& dir);

// Runs (or resumes, or grows) the study into DIR as `tssim-sweep run` does,
// results.csv written; the command's exit status (0 done, 2 a bad study,
// 130 stopped; what went wrong told on standard error, and added to *told,
// a line a message, where it is given).
int runOperationStudy(const std::string& studyFile, const std::string& dir, int jobs,
                      const std::atomic<bool>& stop, std::string* told = nullptr);

struct SizingRun {
  std::string vary = "tank_volume";
  std::string goal = "unmet_hours == 0";
  std::optional<double> from, to;
  double tolerance = 0.01;
  int jobs = 1;
};
// `tssim-sweep size`: DIR/sizing.csv written; the command's exit status
// (what it told added to *told as above).
int sizeOperationStudy(const std::string& studyFile, const std::string& dir,
                       const SizingRun& sizing, const std::atomic<bool>& stop,
                       std::string* told = nullptr);

// The finished cases of the operation study in DIR, read without writing
// anything there. Throws StudyRefused.
StudyResults openOperationStudy(const std::string& dir);

}  // namespace tssim::study

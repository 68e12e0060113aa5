#pragma once
// One case of an operation study run as tssim-operate runs it (the same
// reader, the same model), and the figures of its row.

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "tssim/operation_file.h"
#include "tssim/plant.h"
#include "study/operations/operation_study.h"

namespace sweep::operations {

// A finished case: its figures in figureNames()'s order (none where a
// figure does not exist: no day reached the limit), its flags.
struct OperationRow {
  int status = 0;  // 0 ran; 2 refused (its reason)
  std::string reason;
  std::vector<std::optional<double>> figures;
  // The figures' names where the run gave them (a plant's, which may differ
  // from case to case: a cop varied); empty for the study's own order.
  std::vector<std::string> names;
  std::string flags;  // space-separated; empty for a clean row
};

// The figures of a row, in order: the year's (summary.json's keys for a
// plant; ledger.json's for a schedule), then peak_shaved_kW,
// mean_figure_of_merit, min_figure_of_merit, latest_limit_h, residual_kWh.
std::vector<std::string> figureNames(const OperationStudy& study);

// The flags a row may carry and what each means.
const std::vector<std::pair<std::string, std::string>>& operationFlags();
// A share of steps shortened for stability beyond which a row is flagged:
// its figures hold (the model sub-steps to stay stable), but the step asked
// for is too long for the tank's cells, and a run costs more than it need.
inline constexpr double kShortenedShare = 0.1;
// Whether a row's flags keep it from the ranking of `best`: a ledger that
// did not close or a figure not finite do, shortened steps do not.
bool rankable(const std::string& flags);

// A reader's refusal of a case without the place in the case's text it
// names (the operation file's name, a line of the expanded case that the
// file itself has not): the case and its values are told beside it.
std::string withoutCasePlace(const std::string& reason, const std::string& operationPath);

// Reads the cases of one study: the schedule (or load) is read once for
// every set of ports, each case's operation from its text.
class CaseReader {
 public:
  explicit CaseReader(const OperationStudy& study)
      : names_(figureNames(study)), path_(study.operationPath()), operations_(path_) {}
  // The operation file's path, the name its cases' texts are read under.
  const std::string& operationPath() const { return path_; }
  // The study's figures, in their order.
  const std::vector<std::string>& names() const { return names_; }
  // The operation of a case's text, its schedule or load read;
  // tssim::OperationFileError on a fault of the file.
  tssim::CaseOperation read(const std::string& caseText) { return operations_.read(caseText); }
  // Why the case cannot run, or nothing (what tssim-operate refuses before
  // it runs).
  std::optional<std::string> refusal(const std::string& caseText);

 private:
  std::vector<std::string> names_;
  std::string path_;
  tssim::CaseOperations operations_;
};

// Thrown out of a run by a stop.
struct RunStopped {};

OperationRow runOperationCase(const std::string& caseText, CaseReader& reader,
                              const std::atomic<bool>& stop);

}  // namespace sweep::operations

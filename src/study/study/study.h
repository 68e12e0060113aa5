#pragma once
// A design study: a base case and the values to vary, expanded as a full
// factorial, or a table of cases. Every case is the text of a case file, so
// that it holds its values exactly as tssim reads them.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "study/study/failure.h"
#include "tssim/case.h"
#include "tssim/run.h"

namespace sweep {

// The axis `field` that varies the model rather than a case field: its
// texts are the models' keys ("seed", "conserving").
inline constexpr int kModelAxisField = tssim::kCaseFieldCount;
// The axis that varies the charge's duration, `charge_hours`, in place of
// the flow: each case's flow is its tank volume over it.
inline constexpr int kChargeHoursAxisField = tssim::kCaseFieldCount + 1;

// One varied field (or the model, or the charge's hours) and its values, as
// case-file texts (or model keys, or hours), in order.
struct Axis {
  std::string name;
  int field = 0;
  std::vector<std::string> texts;
  bool isModel() const { return field == kModelAxisField; }
  bool isChargeHours() const { return field == kChargeHoursAxisField; }
  bool isCaseField() const { return field >= 0 && field < tssim::kCaseFieldCount; }
  // Its values' unit: the case field's, "h" for the charge's hours, none for
  // the model.
  std::string_view unit() const {
    return isCaseField() ? tssim::caseFields()[static_cast<size_t>(field)].unit
           : isChargeHours() ? std::string_view("h")
                             : std::string_view();
  }
};

// A case's flow from its tank volume (as tssim reads it) over the hours of
// its charge, rounded once to float as a case's flow is; the text that reads
// back as it.
std::string flowOfChargeHours(float tankVolume, double hours);

// steps = { stability = ..., courant = ... }
struct StabilityRule {
  double stability = 0;
  double courant = 0.1;
};

inline constexpr int64_t kDefaultMaxCases = 1000000;

// [select]: how the study's summary and report rank its best designs.
struct StudySelect {
  int64_t count = 10;
  std::string by = "Etas";
  std::vector<std::string> where;  // conditions, as written
  bool ascending = false;          // the least first (a time, a cost), not the largest
  bool operator==(const StudySelect&) const = default;
};

class Study {
 public:
  // A factorial study over `base`, the last axis varying fastest.
  // `model`: the study file's own `model`, when it has one.
  static Study factorial(std::string title, std::array<std::string, tssim::kCaseFieldCount> base,
                         std::vector<Axis> axes, std::optional<StabilityRule> steps,
                         std::optional<tssim::Model> model = std::nullopt);
  // A table of cases, one text per field each, and the model of each row
  // (none: every row the study's default model).
  // `labels`, when given, one free text per row; `chargeHours`, when given,
  // each row's hours of charge (its flow follows from them), "" for a row
  // that gives its flow.
  static Study table(std::vector<std::array<std::string, tssim::kCaseFieldCount>> rows,
                     std::vector<tssim::Model> models = {}, std::vector<std::string> labels = {},
                     std::vector<std::string> chargeHours = {});

  // The base's charge hours (`charge_hours` in [base] in place of
  // flow_rate), and whether the study gives any case its flow so.
  void setBaseChargeHours(std::string hours) { baseChargeHours_ = std::move(hours); }
  bool usesChargeHours() const;

  const std::string& title() const { return title_; }
  const std::vector<Axis>& axes() const { return axes_; }
  int64_t caseCount() const { return count_; }

  // The index into each axis of case `number` (1-based).
  std::vector<int> levelsOf(int64_t number) const;
  // The case file text of case `number` (1-based).
  std::string caseText(int64_t number) const;
  // The model case `number` runs with.
  tssim::Model modelOf(int64_t number) const;
  // Where the study says which model runs (a `model` of its own, a model
  // axis, a table's model column), and what it says ("seed", "conserving",
  // "varied").
  bool modelGiven() const { return modelGiven_; }
  std::string givenModel() const;
  // The model of every case the study does not give one (the conserving
  // model unless set).
  void setDefaultModel(tssim::Model model) { model_ = model; }
  tssim::Model defaultModel() const { return model_; }
  // How many turnovers the conserving model runs at most (`turnovers`).
  int32_t turnovers() const { return turnovers_; }
  void setTurnovers(int32_t t) { turnovers_ = t; }
  // The label of case `number`: a table's free text, or empty.
  const std::string& labelOf(int64_t number) const;

  // Where a base case file (`file = "..."`) said something else than what
  // was read, as "FILE:LINE:COLUMN: what"; empty when it has no notes.
  const std::vector<std::string>& readingNotes() const { return readingNotes_; }
  void setReadingNotes(std::vector<std::string> notes) { readingNotes_ = std::move(notes); }
  // What reading the study file did that the user should know of (a table
  // read with another separator).
  const std::vector<std::string>& remarks() const { return remarks_; }
  const std::optional<StudySelect>& select() const { return select_; }
  void setSelect(StudySelect select) { select_ = std::move(select); }
  void setRemarks(std::vector<std::string> remarks) { remarks_ = std::move(remarks); }

  // A fingerprint of the expanded case list: every case's twelve values as
  // tssim reads them, in order. `eachCase`, when given, also gets the number
  // and text of every case, so that one expansion serves both.
  // A set `stop` ends the expansion (StudyStopped) within a few cases.
  std::string fingerprint(const std::function<void(int64_t, const std::string&)>& eachCase = {},
                          const std::atomic<bool>* stop = nullptr) const;

 private:
  std::string title_;
  std::array<std::string, tssim::kCaseFieldCount> base_;
  std::vector<Axis> axes_;
  std::optional<StabilityRule> steps_;
  std::vector<std::array<std::string, tssim::kCaseFieldCount>> rows_;
  std::vector<tssim::Model> rowModels_;
  std::vector<std::string> rowLabels_;
  std::vector<std::string> rowChargeHours_;
  std::optional<std::string> baseChargeHours_;
  tssim::Model model_ = tssim::Model::kConserving;
  bool modelGiven_ = false;
  int32_t turnovers_ = tssim::kDefaultTurnovers;
  std::vector<std::string> readingNotes_;
  std::vector<std::string> remarks_;
  std::optional<StudySelect> select_;
  int64_t count_ = 0;
};

// Reads a study file: TOML, or a CSV case table when the name ends in .csv.
// Refuses more than `maxCases` cases.
Study loadStudy(const std::string& path, int64_t maxCases = kDefaultMaxCases);

// The bytes of a study file; a directory, an unreadable file or one far
// larger than a study is refused.
std::string readStudyText(const std::string& path);
// A study file's text in UTF-8: UTF-16 (by its byte-order mark, or by the
// zero bytes of ASCII in it) converted, anything else as it is.
std::string utf8Of(const std::string& path, std::string text);

Study loadTomlStudy(const std::string& path, int64_t maxCases);
Study loadCsvStudy(const std::string& path, int64_t maxCases);
// A CSV case table from its text, `path` naming it in the errors.
Study csvStudyFromText(const std::string& path, std::string text, int64_t maxCases);

// A 64-bit FNV-1a hash, in hex: enough to tell studies apart.
class Fingerprint {
 public:
  void add(std::string_view bytes);
  std::string hex() const;
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ULL;
};

}  // namespace sweep

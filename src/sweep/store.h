#pragma once
// The state of a study in DIR/sweep.db (SQLite): what the study is, its
// cases, and every finished case. A case counts as done once its group is
// committed; a kill at any moment loses at most the group being written.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sweep/study.h"
#include "tssim/run.h"

struct sqlite3;

namespace sweep {

// A failure of the database, naming its file and the reason.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Shard {
  int64_t index = 0;  // K
  int64_t count = 1;  // N
  bool holds(int64_t number) const { return (number - 1) % count == index; }
  std::string text() const { return std::to_string(index) + "/" + std::to_string(count); }
};

struct StudyMeta {
  std::string fingerprint;
  Shard shard;
  int64_t caseCount = 0;  // of the whole study
  std::string title;
  std::vector<Axis> axes;
};

struct CaseEntry {
  int64_t number = 0;
  std::string tsDat;
  std::vector<int> levels;
};

// A point of a breakthrough curve: time in turnovers, outlet theta.
struct CurvePoint {
  float time;
  float theta;
};

struct CaseRow {
  int64_t number = 0;
  int status = 0;
  std::string reason;
  std::optional<tssim::DerivedNumbers> derived;
  std::optional<tssim::Figures> figures;
  std::vector<CurvePoint> curve;  // for the cases the breakthrough chart draws
};

// A finished case with what it was.
struct StoredCase {
  CaseEntry entry;
  CaseRow row;
};

class Store {
 public:
  // Opens DIR/sweep.db, creating it when `create` is set.
  static std::unique_ptr<Store> open(const std::string& dir, bool create);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& path() const { return path_; }

  // What the database holds, or nothing for a new one.
  std::optional<StudyMeta> meta();
  // Records the study and the cases this directory runs, in one transaction.
  void initialise(const StudyMeta& meta, const std::vector<CaseEntry>& cases);
  // The cases not yet finished, in order.
  std::vector<CaseEntry> pending();
  // Starts counting what this run of the command finishes.
  void beginSession();
  // Commits a group of finished cases at once.
  void commit(const std::vector<CaseRow>& rows);
  // Every finished case, in order.
  std::vector<StoredCase> finished();
  int64_t finishedCount();

 private:
  Store(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  void exec(const char* sql);
  [[noreturn]] void fail(const std::string& doing);

  sqlite3* db_;
  std::string path_;
  int64_t session_ = 0;
};

}  // namespace sweep

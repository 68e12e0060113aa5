#pragma once
// The state of a study in DIR/sweep.db (SQLite): what the study is, its
// cases, and every finished case. A case counts as done once its group is
// committed; a kill at any moment loses at most the group being written.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "study/study/study.h"
#include "tssim/run.h"
#include "tssim/run_checks.h"

struct sqlite3;

namespace sweep {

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
  bool madeByMerge = false;  // the directory was written by merge, not run
  // The base case file was not read as it is written (run with
  // --accept-notes): every row carries the `reading` flag.
  bool baseNotes = false;
  // The version of tssim that recorded the study; empty for one recorded
  // before 1.1, which kept none.
  std::string version;
  // The study gives (some of) its cases' flows as charge_hours: their rows
  // carry the hours.
  bool chargeHours = false;
  std::optional<StudySelect> select;  // the study's [select], when it has one
  // The conserving model's most turnovers while its outflow has not passed
  // the supply limit.
  int32_t turnovers = tssim::kDefaultTurnovers;
  // The version of the conserving model its conserving rows were run by (a
  // study made before versions were kept holds version 1's).
  int32_t conservingVersion = tssim::kConservingModelVersion;

  // How many of the study's cases the shard runs.
  int64_t shardCaseCount() const {
    return shard.index >= caseCount ? 0 : (caseCount - shard.index + shard.count - 1) / shard.count;
  }
};

struct CaseEntry {
  int64_t number = 0;
  std::string tsDat;
  std::vector<int> levels;
  tssim::Model model = tssim::Model::kSeed;
  std::string label;  // a table's free text for the case, or empty
};

// A point of the outlet curve, as the run's watch keeps it: time in
// turnovers, outlet theta (stored as these two floats).
using CurvePoint = tssim::RunWatch::CurvePoint;
static_assert(sizeof(CurvePoint) == 2 * sizeof(float));

// What the report draws of a finished case: its five snapshot profiles and
// its limit profile (positions 0..N), and its outlet curve at steps 1,
// stride, 2 stride, ... (at most kPicturePoints of them), all as floats.
struct Pictures {
  uint32_t positions = 0;  // N + 1
  uint32_t steps = 0;      // S
  uint32_t stride = 1;
  std::vector<float> profiles;  // 6 x positions: the snapshots, then the limit profile
  std::vector<float> outlet;    // theta at the outlet
  bool empty() const { return positions == 0; }
};
inline constexpr int kPicturePoints = 500;

struct CaseRow {
  int64_t number = 0;
  int status = 0;
  std::string reason;
  std::optional<tssim::DerivedNumbers> derived;
  std::optional<tssim::Figures> figures;
  // What the checks of its row need; none for a run that never started, or
  // a row stored by a tssim-sweep that kept none.
  std::optional<tssim::RunRecord> record;
  std::vector<CurvePoint> curve;  // for the cases the breakthrough chart draws
  // Read only when asked for (a few kilobytes a case).
  Pictures pictures;
};

// A finished case with what it was.
struct StoredCase {
  CaseEntry entry;
  CaseRow row;
};

class Statement;

// Adds cases to the database, inside the transaction that made it.
class CaseSink {
 public:
  virtual ~CaseSink() = default;
  virtual void add(const CaseEntry& entry) = 0;
};

// Why DIR cannot hold a study's database (a path longer than SQLite
// opens), or nothing.
std::optional<std::string> storePathProblem(const std::string& dir);

class Store {
 public:
  enum class Mode {
    kCreate,    // open, or create a new one
    kWrite,     // open one that exists
    kReadOnly,  // open one that exists without writing to it (another's shard), from one
                // thread at a time
  };
  // Opens DIR/sweep.db. A database that exists is checked first (SQLite's
  // quick_check): a damaged one is a StoreError that says so.
  static std::unique_ptr<Store> open(const std::string& dir, Mode mode);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& path() const { return path_; }

  // What the database holds, or nothing for a new one.
  std::optional<StudyMeta> meta();
  // A finished row to keep for a case, or nullptr.
  using Reuse = std::function<const CaseRow*(const CaseEntry&)>;
  // Records the cases that `produce` gives its sink and then the study
  // (which `produce` may complete), replacing what the database held, in one
  // transaction; each case for which `reuse` gives a row is finished with it.
  // Returns how many were.
  int64_t initialise(const StudyMeta& meta, const std::function<void(CaseSink&)>& produce,
                     const Reuse& reuse = {});
  // Adds the cases that `produce` gives which the database does not hold yet.
  void addMissingCases(const std::function<void(CaseSink&)>& produce);
  // How many cases the database holds, and the smallest and largest number.
  struct CaseSpan {
    int64_t count = 0, first = 0, last = 0;
  };
  CaseSpan caseSpan();
  // Up to `most` of the cases not yet finished numbered after `after`, in
  // order: a page of a long study.
  std::vector<CaseEntry> pending(int64_t after, size_t most);
  // Starts counting what this run of the command finishes.
  void beginSession();
  // Commits a group of finished cases at once.
  void commit(const std::vector<CaseRow>& rows);
  // Every finished case, in order; their pictures only when asked for.
  std::vector<StoredCase> finished(bool withPictures = false);
  // The same one case at a time, each given to `each` to keep what it
  // wants of it (a study of millions is read in the memory of one case).
  void forEachFinished(const std::function<void(StoredCase&&)>& each, bool withPictures = false);
  // The finished case numbered `number`, or nothing.
  std::optional<StoredCase> finishedCase(int64_t number);
  // The pictures of the finished cases that have them, in order, one at a
  // time; `each` returns false to stop. Pictures that do not match their
  // checksum are damage.
  void forEachPictures(const std::function<bool(int64_t, const Pictures&)>& each);
  // The pictures of case `number`, or nothing when it has none.
  std::optional<Pictures> picturesOfCase(int64_t number);
  // How many finished cases numbered `from` or later have pictures (their
  // pictures not read).
  int64_t picturedCount(int64_t from);
  int64_t finishedCount();
  // Of them, those run by the conserving model.
  int64_t finishedConservingCount();
  // The models the study's cases run with (a case of an older database,
  // without one, the seed's).
  std::set<tssim::Model> caseModels();

 private:
  Store(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  void exec(const char* sql);
  void insertCases(const char* sql, const std::function<void(CaseSink&)>& produce,
                   const std::function<void(const CaseEntry&)>& added);
  void bindResult(Statement& add, const CaseRow& row);
  // Stores a finished case's row with `add` (kInsertResult) and its
  // pictures with `pictures` (insertPicturesSql()).
  void storeResult(Statement& add, Statement& pictures, const CaseRow& row, const char* doing);
  const char* insertPicturesSql() const;
  // The pictures as a table of (number, pictures), wherever they lie.
  const char* picturesTable() const;
  bool hasTable(const char* table);
  bool hasColumn(const char* table, const char* column);
  // "c.number, c.ts_dat, c.levels, c.crc, c.model, c.label", NULL for what
  // an older database lacks.
  std::string caseColumns() const;
  // One stored case's entry, checked against its checksum (when it has one)
  // and the study: anything else is damage.
  // Without `checkSum` the checksum is the caller's to check.
  CaseEntry entryOf(int64_t number, std::string tsDat, const std::string& levels,
                    const std::optional<std::string>& modelKey, std::optional<int64_t> sum,
                    std::string label, bool checkSum = true);
  // The same from the caseColumns() of a row, from column `at`.
  CaseEntry entryFrom(Statement& q, int at, bool checkSum = true);
  // A finished case's record from its six columns from `at`, when it has one.
  std::optional<tssim::RunRecord> recordFrom(Statement& q, int at, int64_t number);
  StudySelect selectFrom(const std::string& value);
  Pictures picturesOf(const std::string& blob, int64_t number);
  // The finished cases the query with `where` gives (with pictures when
  // asked for), one at a time; `only` binds its parameter when given.
  void readFinished(const std::string& where, std::optional<int64_t> only, bool withPictures,
                    const std::function<void(StoredCase&&)>& each);
  [[noreturn]] void fail(const std::string& doing);
  [[noreturn]] void damaged(const std::string& what);
  // After a statement's last step: anything but SQLITE_DONE fails.
  void finish(int rc, const std::string& doing);

  sqlite3* db_;
  std::string path_;
  int64_t session_ = 0;
  // What the cases are checked against: the study's case count and the
  // size of each axis (not the study itself, whose axes may hold millions
  // of values).
  struct Bounds {
    int64_t caseCount = 0;
    std::vector<size_t> axisSizes;
  };
  static Bounds boundsOf(const StudyMeta& m);
  std::optional<Bounds> bounds_;      // as read
  bool checksums_ = false;            // the tables have their crc columns
  bool everyRowChecksummed_ = false;  // the meta says every row has its crc
  bool models_ = false;               // the cases have their model column
  bool records_ = false;              // the results have their record columns
  bool labels_ = false;               // the cases have their label column
  bool pictures_ = false;             // the database holds pictures (one place or the other)
  // An earlier version's layout: the pictures in the results' own column.
  bool picturesInResults_ = false;
  bool turnovers_ = false;  // the results have their held and outlet_end columns
};

}  // namespace sweep

/*
 * Keeps a study and its finished cases in one SQLite file, so that an interrupted run can be taken
 * up again. open() prepares the connection and the tables, initialise() replaces all content with
 * a new study, commit() adds results group by group, and finished() joins results to their cases
 * again. Which cases are left is not stored: pending() works it out from the two tables.
 * beginSession() has to come after initialise(), which empties the sessions table too.
 */
#include "sweep/store.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace sweep {
namespace {

constexpr int kSchemaVersion = 1;

// A prepared statement that is finalised however its scope ends.
class Statement {
 public:
  // A failed prepare throws nothing and leaves a null statement, which sqlite3_finalize accepts.
  // The caller finds out from ok(), or from step() returning neither SQLITE_ROW nor SQLITE_DONE.
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  // Parameters are numbered from 1, but the columns read further down from 0.
  void bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
  void bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. Callers pass temporaries, such
    // as the result of levelsText(), that are gone before step() runs.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void bindBlob(int i, const void* data, size_t size) {
    sqlite3_bind_blob(stmt_, i, data, static_cast<int>(size), SQLITE_TRANSIENT);
  }
  void bindNull(int i) { sqlite3_bind_null(stmt_, i); }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(stmt_); }
  // sqlite3_reset alone keeps the bound values. Clearing them matters in commit(), which binds
  // some columns only when a case has them: without it a case would inherit the figures of the one
  // before.
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  int64_t integer(int i) { return sqlite3_column_int64(stmt_, i); }
  double real(int i) { return sqlite3_column_double(stmt_, i); }
  bool isNull(int i) { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  std::string text(int i) {
    const auto* p = sqlite3_column_text(stmt_, i);
    return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p));
  }
  std::string blob(int i) {
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both become an
    // empty string.
    const void* p = sqlite3_column_blob(stmt_, i);
    return p == nullptr ? std::string()
                        : std::string(static_cast<const char*>(p),
                                      static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Joins with commas and no trailing one: {0, 2, 1} becomes "0,2,1", and no levels become an empty
// text. levelsFrom() reads this form back.
std::string levelsText(const std::vector<int>& levels) {
  std::string out;
  for (size_t i = 0; i < levels.size(); ++i) out += (i ? "," : "") + std::to_string(levels[i]);
  return out;
}

// For "0,2,1" the commas are found at 1 and 3, so the pieces start at 0, 2 and 4. After the last
// piece find() gives npos, and the huge length passed to substr() then means up to the end.
// std::stoi throws on a piece that does not start with a number.
std::vector<int> levelsFrom(const std::string& text) {
  std::vector<int> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t comma = text.find(',', at);
    out.push_back(std::stoi(text.substr(at, comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

}  // namespace

std::unique_ptr<Store> Store::open(const std::string& dir, bool create) {
  const std::string path = (std::filesystem::path(dir) / "sweep.db").string();
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle. It holds the reason, so that is copied first,
    // and it must be closed all the same.
    const std::string reason = db != nullptr ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    throw StoreError(path + ": " + reason);
  }
  std::unique_ptr<Store> store(new Store(db, path));
  sqlite3_busy_timeout(db, 2000);
  // One process owns a study directory at a time. Exclusive locking before
  // WAL keeps the WAL index in the process's own memory instead of a shared
  // file, which network file systems do not give; FULL makes each commit
  // durable before the cases in it count as done.
  store->exec("PRAGMA locking_mode=EXCLUSIVE");
  store->exec("PRAGMA journal_mode=WAL");
  store->exec("PRAGMA synchronous=FULL");
  store->exec(
      "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS cases(number INTEGER PRIMARY KEY, ts_dat TEXT NOT NULL,"
      " levels TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS results(number INTEGER PRIMARY KEY REFERENCES cases(number),"
      " status INTEGER NOT NULL, reason TEXT NOT NULL,"
      " ar REAL, k REAL, l REAL, tlimit REAL, qs REAL, etas REAL, eta1 REAL, curve BLOB,"
      " session INTEGER);"
      // One row per run of the command: how many cases it finished. Their
      // sum is the number of results when no case ran twice.
      "CREATE TABLE IF NOT EXISTS sessions(id INTEGER PRIMARY KEY, started TEXT NOT NULL,"
      " finished INTEGER NOT NULL DEFAULT 0)");
  return store;
}

Store::~Store() {
  sqlite3_close(db_);
}

void Store::fail(const std::string& doing) {
  throw StoreError(path_ + ": " + doing + ": " + sqlite3_errmsg(db_));
}

void Store::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // The message belongs to SQLite's allocator: it is copied before sqlite3_free releases it.
    const std::string reason = error != nullptr ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw StoreError(path_ + ": " + reason);
  }
}

std::optional<StudyMeta> Store::meta() {
  Statement q(db_, "SELECT key, value FROM meta");
  if (!q.ok()) fail("reading the study");
  StudyMeta m;
  bool any = false;
  // The rows may come in any order, as each is matched by its key. A key without a branch here is
  // passed over.
  for (int rc; (rc = q.step()) == SQLITE_ROW;) {
    any = true;
    const std::string key = q.text(0), value = q.text(1);
    if (key == "fingerprint") m.fingerprint = value;
    if (key == "case_count") m.caseCount = std::stoll(value);
    if (key == "shard_index") m.shard.index = std::stoll(value);
    if (key == "shard_count") m.shard.count = std::stoll(value);
    if (key == "title") m.title = value;
    if (key == "axes") {
      for (const auto& a : nlohmann::json::parse(value)) {
        m.axes.push_back({a["name"], a["field"], a["values"].get<std::vector<std::string>>()});
      }
    }
  }
  // open() creates the tables but no rows, so an empty meta table marks a database in which no
  // study was recorded yet.
  if (!any) return std::nullopt;
  return m;
}

void Store::initialise(const StudyMeta& m, const std::vector<CaseEntry>& cases) {
  // Deleting and refilling share one transaction, so a kill before COMMIT leaves the earlier study
  // as it was.
  exec("BEGIN");
  // Results go before the cases that they refer to.
  exec("DELETE FROM results; DELETE FROM cases; DELETE FROM meta; DELETE FROM sessions");
  nlohmann::json axes = nlohmann::json::array();
  for (const Axis& a : m.axes) {
    axes.push_back({{"name", a.name}, {"field", a.field}, {"values", a.texts}});
  }
  const std::pair<const char*, std::string> entries[] = {
      {"schema", std::to_string(kSchemaVersion)},
      {"fingerprint", m.fingerprint},
      {"case_count", std::to_string(m.caseCount)},
      {"shard_index", std::to_string(m.shard.index)},
      {"shard_count", std::to_string(m.shard.count)},
      {"title", m.title},
      {"axes", axes.dump()},
  };
  Statement put(db_, "INSERT INTO meta(key, value) VALUES(?, ?)");
  for (const auto& [key, value] : entries) {
    put.bind(1, std::string(key));
    put.bind(2, value);
    if (put.step() != SQLITE_DONE) fail("recording the study");
    put.reset();
  }
  Statement add(db_, "INSERT INTO cases(number, ts_dat, levels) VALUES(?, ?, ?)");
  for (const CaseEntry& c : cases) {
    add.bind(1, c.number);
    add.bind(2, c.tsDat);
    add.bind(3, levelsText(c.levels));
    if (add.step() != SQLITE_DONE) fail("recording the cases");
    add.reset();
  }
  exec("COMMIT");
}

std::vector<CaseEntry> Store::pending() {
  // A case is pending when it has no row in results, whatever the status in that row, so a refused
  // case is not run again. NOT IN would select nothing if the inner list held a NULL, but number
  // is an INTEGER PRIMARY KEY and cannot be NULL.
  Statement q(db_,
              "SELECT number, ts_dat, levels FROM cases WHERE number NOT IN "
              "(SELECT number FROM results) ORDER BY number");
  if (!q.ok()) fail("reading the cases");
  std::vector<CaseEntry> out;
  while (q.step() == SQLITE_ROW) out.push_back({q.integer(0), q.text(1), levelsFrom(q.text(2))});
  return out;
}

void Store::beginSession() {
  exec("INSERT INTO sessions(started) VALUES(datetime('now'))");
  // id is an INTEGER PRIMARY KEY and thus the rowid itself. SQLite numbers an empty table from 1,
  // which leaves 0 in session_ to mean that no session was begun.
  session_ = sqlite3_last_insert_rowid(db_);
}

void Store::commit(const std::vector<CaseRow>& rows) {
  if (rows.empty()) return;
  try {
    // IMMEDIATE takes the write lock now, so a locked database shows before any row is inserted.
    exec("BEGIN IMMEDIATE");
    Statement add(db_,
                  "INSERT INTO results(number, status, reason, ar, k, l, tlimit, qs, etas, eta1,"
                  " curve, session) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!add.ok()) fail("storing finished cases");
    for (const CaseRow& r : rows) {
      // number is the primary key of results, so a case committed twice makes step() fail and the
      // whole group is rolled back.
      add.bind(1, r.number);
      add.bind(2, static_cast<int64_t>(r.status));
      add.bind(3, r.reason);
      // Parameters that stay unbound are stored as NULL, which is how finished() recognises absent
      // numbers.
      if (r.derived) {
        add.bind(4, static_cast<double>(r.derived->Ar));
        add.bind(5, static_cast<double>(r.derived->K));
        add.bind(6, static_cast<double>(r.derived->L));
        add.bind(7, static_cast<double>(r.derived->Tlimit));
      }
      if (r.figures) {
        add.bind(8, static_cast<double>(r.figures->Qs));
        add.bind(9, static_cast<double>(r.figures->Etas));
        add.bind(10, static_cast<double>(r.figures->Eta1));
      }
      // The points are stored as raw memory, two floats each, so 3 points take 24 bytes. Changing
      // CurvePoint would make the curves in existing databases unreadable.
      if (!r.curve.empty()) add.bindBlob(11, r.curve.data(), r.curve.size() * sizeof(CurvePoint));
      if (session_ != 0) add.bind(12, session_);
      if (add.step() != SQLITE_DONE) fail("storing finished cases");
      add.reset();
    }
    // The count is raised in the same transaction as the inserts, so a kill cannot leave the two
    // disagreeing.
    if (session_ != 0) {
      Statement count(db_, "UPDATE sessions SET finished = finished + ? WHERE id = ?");
      count.bind(1, static_cast<int64_t>(rows.size()));
      count.bind(2, session_);
      if (count.step() != SQLITE_DONE) fail("counting finished cases");
    }
    exec("COMMIT");
  } catch (...) {
    // The result is ignored on purpose: if BEGIN itself failed there is nothing to roll back, and
    // the first error is the one to report.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<StoredCase> Store::finished() {
  Statement q(db_,
              "SELECT c.number, c.ts_dat, c.levels, r.status, r.reason, r.ar, r.k, r.l, r.tlimit,"
              " r.qs, r.etas, r.eta1, r.curve FROM results r JOIN cases c USING(number)"
              " ORDER BY c.number");
  if (!q.ok()) fail("reading finished cases");
  std::vector<StoredCase> out;
  while (q.step() == SQLITE_ROW) {
    StoredCase c;
    c.entry = {q.integer(0), q.text(1), levelsFrom(q.text(2))};
    c.row.number = c.entry.number;
    c.row.status = static_cast<int>(q.integer(3));
    c.row.reason = q.text(4);
    // Each float was stored as the double that holds it exactly.
    if (!q.isNull(5)) {
      c.row.derived =
          tssim::DerivedNumbers{static_cast<float>(q.real(5)), static_cast<float>(q.real(6)),
                                static_cast<float>(q.real(7)), static_cast<float>(q.real(8))};
    }
    // commit() binds the three figures together or not at all, so testing the first column decides
    // for all; the same holds for the four derived numbers above.
    if (!q.isNull(9)) {
      c.row.figures = tssim::Figures{static_cast<float>(q.real(9)), static_cast<float>(q.real(10)),
                                     static_cast<float>(q.real(11))};
    }
    const std::string curve = q.blob(12);
    // The division undoes the size computed in commit(): 24 bytes give 3 points. A NULL curve
    // arrives as an empty string and gives none.
    c.row.curve.resize(curve.size() / sizeof(CurvePoint));
    if (!c.row.curve.empty()) {
      // Copied rather than cast, since the string's buffer need not be aligned for CurvePoint.
      std::memcpy(c.row.curve.data(), curve.data(), c.row.curve.size() * sizeof(CurvePoint));
    }
    out.push_back(std::move(c));
  }
  return out;
}

int64_t Store::finishedCount() {
  Statement q(db_, "SELECT COUNT(*) FROM results");
  // COUNT(*) yields one row even for an empty table, so anything else is an error.
  if (!q.ok() || q.step() != SQLITE_ROW) fail("counting finished cases");
  return q.integer(0);
}

}  // namespace sweep

/*
 * Keeps one operation study in a SQLite file: its meta, its numbered cases and its finished runs,
 * with levels and figures packed into comma-separated text. Cases and runs are tied by identity
 * alone: a case is pending while no run carries its identity, so replacing the study leaves runs
 * that can match again. open() comes first, then replaceStudy() fills the cases, pendingAfter()
 * pages through those to run and commit() stores the results. After beginSession(), commits also
 * add to a session's count.
 */
#include "study/operations/operation_store.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "port/directory.h"
#include "study/store/statement.h"
#include "study/study/failure.h"

namespace sweep::operations {
namespace {

// Writes {0, 2, 1} as "0,2,1" and no levels as an empty text, which levelsFrom() reads back as no
// levels.
std::string levelsText(const std::vector<int>& levels) {
  std::string out;
  for (int l : levels) out += (out.empty() ? "" : ",") + std::to_string(l);
  return out;
}

std::vector<int> levelsFrom(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) out.push_back(std::stoi(part));
  return out;
}

// Reads four neighbouring columns from `at`: status, reason, figures, flags. A SELECT that feeds
// it must keep that order; the callers here start at 0, 1 and 3.
OperationRow rowFrom(Statement& q, int at) {
  OperationRow row;
  row.status = static_cast<int>(q.integer(at));
  row.reason = q.text(at + 1);
  row.figures = figuresOf(q.text(at + 2));
  row.flags = q.text(at + 3);
  return row;
}

}  // namespace

// Adding 0.0 turns -0.0 into 0.0, so both zeros are written "0". The 32 characters are enough for
// the shortest form of a double.
std::string shortestOf(double v) {
  if (std::isnan(v)) return "nan";  // without the sign bit some systems show
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, v + 0.0);
  return error == std::errc() ? std::string(text, end) : std::string();
}

std::string figuresText(const std::vector<std::optional<double>>& figures) {
  std::string out;
  for (size_t i = 0; i < figures.size(); ++i) {
    if (i > 0) out += ',';
    if (figures[i]) out += shortestOf(*figures[i]);
  }
  return out;
}

// Commas keep each figure's place: "1.5,,3" gives 1.5, none, 3, and "1," gives 1, none. An empty
// text is taken first as no figures, where the loop would give a single none.
std::vector<std::optional<double>> figuresOf(const std::string& text) {
  std::vector<std::optional<double>> out;
  if (text.empty()) return out;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    const std::string part = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (part.empty()) {
      out.emplace_back();
    } else {
      double v = 0;
      std::from_chars(part.data(), part.data() + part.size(), v);
      out.emplace_back(v);
    }
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

namespace {

// "file:PATH?immutable=1", PATH escaped as a URI's.
std::string immutableUri(const std::string& path) {
  // '%' is escaped too, since a bare one would be read as the start of an escape. "a?b" becomes
  // "file:a%3Fb?immutable=1".
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      uri += hex;
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

bool isOperationStudyDir(const std::string& dir) {
  const std::string path = (std::filesystem::path(dir) / "sweep.db").string();
  if (!tssim::port::exists(path)) return false;
  // The kind is written once, when the study is made: read it without
  // waiting on a writer (a run holds the database while it commits, and the
  // command asked for must then wait on the study's lock, not here). Where
  // the database is busy, it is read as it stands on disk.
  const auto kindIs = [&](const std::string& uri, int flags) {
    sqlite3* db = nullptr;
    int yes = -1;  // unknown: busy or unreadable
    if (sqlite3_open_v2(uri.c_str(), &db, flags, nullptr) == SQLITE_OK) {
      Statement q(db, "SELECT value FROM meta WHERE key = 'kind'");
      const int rc = q.ok() ? q.step() : SQLITE_ERROR;
      if (rc == SQLITE_ROW) yes = q.text(0) == "operation" ? 1 : 0;
      // A missing `kind` row is a definite no, and so is an error in stepping a prepared
      // statement. A statement that could not be prepared leaves the answer unknown.
      if (rc == SQLITE_DONE || (rc == SQLITE_ERROR && q.ok())) yes = 0;
    }
    sqlite3_close(db);
    return yes;
  };
  // Without a write-ahead log no write is under way: the file is read as
  // immutable, so that no file is made beside it (a shard one may not
  // write to, a directory Python only reads).
  if (tssim::port::exists(path + "-wal")) {
    // The newest commits may stand only in the log, so the ordinary read goes first. An unknown
    // answer falls through to the immutable read, which takes no locks and ignores the log;
    // unknown there counts as no.
    const int plain = kindIs(path, SQLITE_OPEN_READONLY);
    if (plain >= 0) return plain == 1;
  }
  return kindIs(immutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI) == 1;
}

std::unique_ptr<OperationStore> OperationStore::open(const std::string& dir, bool create,
                                                     bool readOnly) {
  if (create) tssim::port::makeDirectories(dir);  // a failure is the open's below
  const std::string path = (std::filesystem::path(dir) / "sweep.db").string();
  if (!create && !tssim::port::exists(path)) {
    throw StoreError(dir + ": holds no study (no sweep.db)");
  }
  sqlite3* db = nullptr;
  // FULLMUTEX lets several threads share this connection, and NOFOLLOW makes SQLite refuse a path
  // that is a symbolic link. The read-only opens below pass neither.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW |
                    (create ? SQLITE_OPEN_CREATE : 0);
  // A study only read is opened as isOperationStudyDir reads one.
  const bool logged = tssim::port::exists(path + "-wal");
  const int rc =
      !readOnly ? sqlite3_open_v2(path.c_str(), &db, flags, nullptr)
      : logged  ? sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr)
                : sqlite3_open_v2(immutableUri(path).c_str(), &db,
                                  SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    const std::string reason = db != nullptr ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    throw StoreError(path + ": " + reason);
  }
  std::unique_ptr<OperationStore> store(new OperationStore(db, path));
  sqlite3_busy_timeout(db, 5000);
  if (!readOnly) {
    // The log lets readers go on while a group is committed. FULL then syncs it at each commit, so
    // that a committed group outlasts a power cut.
    store->exec("PRAGMA journal_mode=WAL");
    store->exec("PRAGMA synchronous=FULL");
    // Runs are keyed by identity but cases by number, so two cases with one identity can stand
    // side by side and share a run. IF NOT EXISTS leaves an existing study's rows alone.
    store->exec(
        "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS operation_cases(number INTEGER PRIMARY KEY,"
        " identity TEXT NOT NULL, levels TEXT NOT NULL, operation TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS operation_runs(identity TEXT PRIMARY KEY,"
        " status INTEGER NOT NULL, reason TEXT NOT NULL, figures TEXT NOT NULL,"
        " flags TEXT NOT NULL, operation TEXT NOT NULL, session INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS sessions(id INTEGER PRIMARY KEY, started TEXT NOT NULL,"
        " finished INTEGER NOT NULL DEFAULT 0);");
  }
  return store;
}

OperationStore::~OperationStore() { sqlite3_close(db_); }

void OperationStore::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string what = error != nullptr ? error : "failed";
    sqlite3_free(error);
    throw StoreError(path_ + ": " + what);
  }
}

// Must directly follow the failing call: sqlite3_errmsg() tells of the connection's latest one,
// and a ROLLBACK in between would replace the message.
void OperationStore::fail(const std::string& doing) {
  throw StoreError(path_ + ": " + doing + ": " + sqlite3_errmsg(db_));
}

Meta OperationStore::meta() {
  Meta out;
  Statement q(db_, "SELECT key, value FROM meta");
  if (!q.ok()) return out;
  while (q.step() == SQLITE_ROW) out[q.text(0)] = q.text(1);
  return out;
}

void OperationStore::replaceStudy(const Meta& meta, const std::vector<OperationCase>& cases) {
  replaceStudy(meta, [&](const auto& take) { take(cases); });
}

// `groups` runs inside the transaction, so cases are written as they are expanded, and an
// exception from the expansion rolls back to the old study.
void OperationStore::replaceStudy(const Meta& meta, const CaseGroups& groups) {
  exec("BEGIN IMMEDIATE");
  try {
    exec("DELETE FROM meta; DELETE FROM operation_cases;");
    Statement m(db_, "INSERT INTO meta(key, value) VALUES(?, ?)");
    for (const auto& [k, v] : meta) {
      m.bind(1, k);
      m.bind(2, v);
      if (m.step() != SQLITE_DONE) fail("writing the study");
      m.reset();
    }
    Statement c(db_, "INSERT OR REPLACE INTO operation_cases(number, identity, levels, operation)"
                  " VALUES(?, ?, ?, ?)");
    // A case's operation stands with its run (the column kept for the
    // stores of earlier versions, which wrote it here too).
    groups([&](const std::vector<OperationCase>& cases) {
      for (const OperationCase& e : cases) {
        c.bind(1, e.number);
        c.bind(2, e.identity);
        c.bind(3, levelsText(e.levels));
        c.bind(4, std::string());
        if (c.step() != SQLITE_DONE) fail("writing the cases");
        c.reset();
      }
    });
    exec("COMMIT");
  } catch (...) {
    // Called directly with its result ignored, so that a failing ROLLBACK cannot replace the
    // exception being passed on.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void OperationStore::dropRuns() { exec("DELETE FROM operation_runs"); }

// Pages by case number and not by offset, so runs committed between two calls do not shift the
// next page. The caller passes the last number it got, or 0 to begin, as cases count from 1.
std::vector<OperationCase> OperationStore::pendingAfter(int64_t after, int64_t most) {
  std::vector<OperationCase> out;
  Statement q(db_,
          "SELECT c.number, c.identity, c.levels FROM operation_cases c WHERE c.number > ?"
          " AND NOT EXISTS (SELECT 1 FROM operation_runs r WHERE r.identity = c.identity)"
          " ORDER BY c.number LIMIT ?");
  if (!q.ok()) fail("reading the pending cases");
  q.bind(1, after);
  q.bind(2, most);
  while (q.step() == SQLITE_ROW) out.push_back({q.integer(0), q.text(1), levelsFrom(q.text(2)), ""});
  return out;
}

int64_t OperationStore::pendingCount() {
  Statement q(db_,
          "SELECT COUNT(*) FROM operation_cases c WHERE NOT EXISTS (SELECT 1 FROM operation_runs r"
          " WHERE r.identity = c.identity)");
  return q.step() == SQLITE_ROW ? q.integer(0) : 0;
}

void OperationStore::forEachCase(
    const std::function<void(const OperationCase&, const OperationRow*)>& each) {
  Statement q(db_,
          "SELECT c.number, c.identity, c.levels, r.status, r.reason, r.figures, r.flags"
          " FROM operation_cases c LEFT JOIN operation_runs r"
          " ON r.identity = c.identity ORDER BY c.number");
  if (!q.ok()) fail("reading the cases");
  while (q.step() == SQLITE_ROW) {
    OperationCase c{q.integer(0), q.text(1), levelsFrom(q.text(2)), ""};
    // `status` is NOT NULL in operation_runs, so a null here means the LEFT JOIN found no run for
    // the case.
    if (q.isNull(3)) {
      each(c, nullptr);
    } else {
      const OperationRow row = rowFrom(q, 3);
      each(c, &row);
    }
  }
}

void OperationStore::forEachRun(const std::function<void(const FinishedRun&)>& each) {
  Statement q(db_,
          "SELECT identity, status, reason, figures, flags, operation FROM operation_runs"
          " ORDER BY identity");
  if (!q.ok()) fail("reading the runs");
  while (q.step() == SQLITE_ROW) each({q.text(0), q.text(5), rowFrom(q, 1)});
}

std::optional<OperationRow> OperationStore::runOf(const std::string& identity) {
  Statement q(db_, "SELECT status, reason, figures, flags FROM operation_runs WHERE identity = ?");
  q.bind(1, identity);
  if (q.step() != SQLITE_ROW) return std::nullopt;
  return rowFrom(q, 0);
}

// The runs and the session's count share one transaction, so both are kept or neither. OR REPLACE
// lets a run committed again take the place of the earlier one with its identity.
void OperationStore::commit(const std::vector<FinishedRun>& runs) {
  if (runs.empty()) return;
  exec("BEGIN IMMEDIATE");
  try {
    Statement q(db_,
            "INSERT OR REPLACE INTO operation_runs(identity, status, reason, figures, flags,"
            " operation, session) VALUES(?, ?, ?, ?, ?, ?, ?)");
    for (const FinishedRun& r : runs) {
      q.bind(1, r.identity);
      q.bind(2, static_cast<int64_t>(r.row.status));
      q.bind(3, r.row.reason);
      q.bind(4, figuresText(r.row.figures));
      q.bind(5, r.row.flags);
      q.bind(6, r.text);
      q.bind(7, session_);
      if (q.step() != SQLITE_DONE) fail("committing the finished runs");
      q.reset();
    }
    // session_ stays 0 until beginSession(); until then runs are stored uncounted.
    if (session_ > 0) {
      Statement s(db_, "UPDATE sessions SET finished = finished + ? WHERE id = ?");
      s.bind(1, static_cast<int64_t>(runs.size()));
      s.bind(2, session_);
      if (s.step() != SQLITE_DONE) fail("counting the session");
    }
    exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

int64_t OperationStore::caseCount() {
  Statement q(db_, "SELECT COUNT(*) FROM operation_cases");
  return q.step() == SQLITE_ROW ? q.integer(0) : 0;
}

// Counts cases and not runs: a run that belongs to no case of the study is left out, and two cases
// sharing a run count as two. With pendingCount() it adds up to caseCount().
int64_t OperationStore::finishedCount() {
  Statement q(db_,
          "SELECT COUNT(*) FROM operation_cases c WHERE EXISTS (SELECT 1 FROM operation_runs r"
          " WHERE r.identity = c.identity)");
  return q.step() == SQLITE_ROW ? q.integer(0) : 0;
}

// `id` is an INTEGER PRIMARY KEY and so SQLite's rowid, which is why the last inserted rowid is
// the session's id. Read it before another insert on this connection.
void OperationStore::beginSession() {
  exec("INSERT INTO sessions(started) VALUES(datetime('now'))");
  session_ = sqlite3_last_insert_rowid(db_);
}

}  // namespace sweep::operations

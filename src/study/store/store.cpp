#include "study/store/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "port/directory.h"
#include "study/store/port_vfs.h"
#include "study/store/statement.h"
#include "study/study/conditions.h"
#include "support/parallel.h"
#include "tssim/version.h"

namespace sweep {
namespace {

constexpr int kSchemaVersion = 1;
// The most cases a stored study may say it has: beyond what any study file
// can ask for, and small enough that counting up to it cannot overflow.
constexpr int64_t kMaxStoredCases = INT64_C(1) << 40;

std::string levelsText(const std::vector<int>& levels) {
  std::string out;
  for (size_t i = 0; i < levels.size(); ++i) out += (i ? "," : "") + std::to_string(levels[i]);
  return out;
}

// A whole decimal integer, or nothing: a stored value is input like any other.
std::optional<int64_t> integerFrom(std::string_view text) {
  int64_t v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return v;
}

// "2,0,1", or nothing when it is not such a list.
std::optional<std::vector<int>> levelsFrom(std::string_view text) {
  std::vector<int> out;
  if (text.empty()) return out;
  for (;;) {
    const size_t comma = text.find(',');
    const auto v = integerFrom(text.substr(0, comma));
    if (!v || *v < 0 || *v > INT32_MAX) return std::nullopt;
    out.push_back(static_cast<int>(*v));
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

bool isDamage(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

// A file name as the path of an SQLite URI: every byte that could end the
// path or start a parameter escaped.
std::string uriPath(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      out += buffer;
    }
  }
  return out;
}

// SQLite checks the structure of its pages, not the values in them: a bit
// flipped inside a stored value would read as a value. Each row and the
// study's meta therefore carry a checksum of what they hold.
int64_t checksumOf(std::initializer_list<std::string_view> parts) {
  Fingerprint f;
  for (std::string_view p : parts) {
    f.add(p);
    f.add("\x1f");
  }
  return static_cast<int64_t>(f.value());
}

// Over "key=value" of every meta entry but the checksum, in key order (as
// checksumOf() of their lines joined, taken a line at a time: the axes may
// be megabytes).
int64_t metaChecksum(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<const std::pair<std::string, std::string>*> sorted;
  for (const auto& e : entries) sorted.push_back(&e);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return *a < *b; });
  Fingerprint f;
  for (const auto* e : sorted) {
    f.add(e->first);
    f.add("=");
    f.add(e->second);
    f.add("\n");
  }
  f.add("\x1f");
  return static_cast<int64_t>(f.value());
}

// The axes as JSON, as nlohmann's dump() of [{"field", "name", "values"}]
// writes them, without holding every value as a JSON value.
std::string axesJson(const std::vector<Axis>& axes) {
  const auto text = [](std::string& out, const std::string& v) {
    const bool plain = std::all_of(
        v.begin(), v.end(), [](char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; });
    if (plain) {
      out += '"';
      out += v;
      out += '"';
    } else {
      out += nlohmann::json(v).dump();
    }
  };
  std::string out = "[";
  for (size_t i = 0; i < axes.size(); ++i) {
    const Axis& a = axes[i];
    out += (i ? ",{\"field\":" : "{\"field\":") + std::to_string(a.field) + ",\"name\":";
    text(out, a.name);
    out += ",\"values\":[";
    for (size_t v = 0; v < a.texts.size(); ++v) {
      if (v > 0) out += ',';
      text(out, a.texts[v]);
    }
    out += "]}";
  }
  return out + "]";
}

// A case without a label (every case before there were labels) sums as it
// did then.
int64_t caseChecksum(int64_t number, std::string_view tsDat, std::string_view levels,
                     tssim::Model model, std::string_view label) {
  if (label.empty())
    return checksumOf({std::to_string(number), tsDat, levels, tssim::modelKey(model)});
  return checksumOf({std::to_string(number), tsDat, levels, tssim::modelKey(model), label});
}

// The bits of a stored real, or "-" for none.
std::string realBits(std::optional<double> v) {
  if (!v) return "-";
  uint64_t bits = 0;
  std::memcpy(&bits, &*v, sizeof bits);
  return std::to_string(bits);
}

// A row stored before the records were kept has none, and its checksum is
// what it was then.
int64_t resultChecksum(int64_t number, int64_t status, std::string_view reason,
                       const std::array<std::optional<double>, 7>& reals, std::string_view curve,
                       const std::optional<tssim::RunRecord>& record) {
  std::string values;
  for (const auto& v : reals) values += realBits(v) + ",";
  if (record) {
    values += "|" + record->stability + "," + std::to_string(record->limitStep) + "," +
              realBits(record->outflowSum) + "," + realBits(record->minTheta) + "," +
              realBits(record->maxTheta) + "," + (record->outletMoved ? "1" : "0");
    // The turnover's values came later: a record without them sums as it did.
    if (record->held || record->outletAtTurnover) {
      values += "," + realBits(record->held) + "," + realBits(record->outletAtTurnover);
    }
  }
  return checksumOf({std::to_string(number), std::to_string(status), reason, values, curve});
}

std::array<std::optional<double>, 7> realsOf(const CaseRow& r) {
  std::array<std::optional<double>, 7> out;
  if (r.derived) {
    out[0] = r.derived->Ar;
    out[1] = r.derived->K;
    out[2] = r.derived->L;
    out[3] = r.derived->Tlimit;
  }
  if (r.figures) {
    out[4] = r.figures->Qs;
    out[5] = r.figures->Etas;
    out[6] = r.figures->Eta1;
  }
  return out;
}

std::string_view curveBytes(const CaseRow& r) {
  return {reinterpret_cast<const char*>(r.curve.data()), r.curve.size() * sizeof(CurvePoint)};
}

// The pictures as a blob: "TSP1", positions, steps, stride, the outlet's
// point count (u32 each, little-endian as the machine), the profiles and the
// outlet (float32), then the FNV-1a 64 of all that before it.
std::string picturesBlob(const Pictures& p) {
  std::string out = "TSP1";
  const auto put = [&](const void* data, size_t size) {
    out.append(static_cast<const char*>(data), size);
  };
  const uint32_t points = static_cast<uint32_t>(p.outlet.size());
  for (uint32_t v : {p.positions, p.steps, p.stride, points}) put(&v, sizeof v);
  put(p.profiles.data(), p.profiles.size() * sizeof(float));
  put(p.outlet.data(), p.outlet.size() * sizeof(float));
  Fingerprint f;
  f.add(out);
  const uint64_t sum = f.value();
  put(&sum, sizeof sum);
  return out;
}

std::optional<Pictures> picturesFrom(const std::string& blob) {
  constexpr size_t kHead = 4 + 4 * sizeof(uint32_t);
  if (blob.size() < kHead + sizeof(uint64_t) || blob.compare(0, 4, "TSP1") != 0) {
    return std::nullopt;
  }
  Pictures p;
  uint32_t v[4];
  std::memcpy(v, blob.data() + 4, sizeof v);
  p.positions = v[0];
  p.steps = v[1];
  p.stride = v[2];
  const uint64_t floats = uint64_t{6} * v[0] + v[3];
  if (v[0] == 0 || v[0] > tssim::kProfileCapacity || v[3] > kPicturePoints || v[2] == 0 ||
      blob.size() != kHead + floats * sizeof(float) + sizeof(uint64_t)) {
    return std::nullopt;
  }
  Fingerprint f;
  f.add(std::string_view(blob).substr(0, blob.size() - sizeof(uint64_t)));
  uint64_t sum = 0;
  std::memcpy(&sum, blob.data() + blob.size() - sizeof sum, sizeof sum);
  if (sum != f.value()) return std::nullopt;
  p.profiles.resize(size_t{6} * v[0]);
  p.outlet.resize(v[3]);
  std::memcpy(p.profiles.data(), blob.data() + kHead, p.profiles.size() * sizeof(float));
  std::memcpy(p.outlet.data(), blob.data() + kHead + p.profiles.size() * sizeof(float),
              p.outlet.size() * sizeof(float));
  return p;
}

}  // namespace

// Binds a finished case's row to the statement that stores it.
void Store::bindResult(Statement& add, const CaseRow& r) {
  add.bind(1, r.number);
  add.bind(2, static_cast<int64_t>(r.status));
  add.bind(3, r.reason);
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
  if (!r.curve.empty()) add.bindBlob(11, r.curve.data(), r.curve.size() * sizeof(CurvePoint));
  if (session_ != 0) add.bind(12, session_);
  add.bind(13, resultChecksum(r.number, r.status, r.reason, realsOf(r), curveBytes(r), r.record));
  if (r.record) {
    add.bind(14, r.record->stability);
    add.bind(15, static_cast<int64_t>(r.record->limitStep));
    add.bind(16, r.record->outflowSum);
    add.bind(17, r.record->minTheta);
    add.bind(18, r.record->maxTheta);
    add.bind(19, static_cast<int64_t>(r.record->outletMoved ? 1 : 0));
  }
  if (r.record && r.record->held) add.bind(20, *r.record->held);
  if (r.record && r.record->outletAtTurnover) add.bind(21, *r.record->outletAtTurnover);
}

// A finished case's row, and its pictures where it has them: in a table of
// their own, or in the row's own column in a database made before there
// was that table.
void Store::storeResult(Statement& add, Statement& pictures, const CaseRow& r, const char* doing) {
  bindResult(add, r);
  if (add.step() != SQLITE_DONE) fail(doing);
  add.reset();
  if (r.pictures.empty()) return;
  const std::string blob = picturesBlob(r.pictures);
  // INSERT INTO pictures(number, pictures), or UPDATE results SET pictures
  // WHERE number: the blob first in the one, last in the other.
  pictures.bind(picturesInResults_ ? 2 : 1, r.number);
  pictures.bindBlob(picturesInResults_ ? 1 : 2, blob.data(), blob.size());
  if (pictures.step() != SQLITE_DONE) fail(doing);
  pictures.reset();
}

const char* Store::insertPicturesSql() const {
  return picturesInResults_ ? "UPDATE results SET pictures = ? WHERE number = ?"
                            : "INSERT INTO pictures(number, pictures) VALUES(?, ?)";
}

namespace {

constexpr const char* kInsertResult =
    "INSERT INTO results(number, status, reason, ar, k, l, tlimit, qs, etas, eta1, curve,"
    " session, crc, stability, limit_step, outflow, min_theta, max_theta, outlet_moved,"
    " held, outlet_end)"
    " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

class StoredCaseSink : public CaseSink {
 public:
  StoredCaseSink(Statement& add, const std::function<void(const std::string&)>& fail,
                 const std::function<void(const CaseEntry&)>& added)
      : add_(add), fail_(fail), added_(added) {}
  void add(const CaseEntry& c) override {
    const std::string levels = levelsText(c.levels);
    add_.bind(1, c.number);
    add_.bind(2, c.tsDat);
    add_.bind(3, levels);
    add_.bind(4, caseChecksum(c.number, c.tsDat, levels, c.model, c.label));
    add_.bind(5, std::string(tssim::modelKey(c.model)));
    if (c.label.empty()) {
      add_.bindNull(6);
    } else {
      add_.bind(6, c.label);
    }
    if (add_.step() != SQLITE_DONE) fail_("recording the cases");
    add_.reset();
    if (added_) added_(c);
  }

 private:
  Statement& add_;
  const std::function<void(const std::string&)>& fail_;
  const std::function<void(const CaseEntry&)>& added_;
};

}  // namespace

std::optional<std::string> storePathProblem(const std::string& dir) {
  // SQLite's own limit on a database's full path (its -wal and -shm
  // files' included), in bytes.
  constexpr size_t kMostPath = 511;
  const std::string full =
      (std::filesystem::path(tssim::port::absolutePath(dir)) / "sweep.db-wal").lexically_normal().string();
  if (full.size() <= kMostPath) return std::nullopt;
  return dir + ": its sweep.db would have a path of " + std::to_string(full.size() - 4) +
         " bytes, longer than SQLite opens (" + std::to_string(kMostPath - 4) +
         "): give a directory with a shorter path";
}

std::unique_ptr<Store> Store::open(const std::string& dir, Mode mode) {
  if (const auto problem = storePathProblem(dir)) throw StoreError(*problem);
  const std::string path = (std::filesystem::path(dir) / "sweep.db").string();
  const bool existed = tssim::port::exists(path);
  if (existed && !tssim::port::isRegularFile(path)) {
    throw StoreError(path + " is not a tssim study (it is not a file)");
  }
  sqlite3* db = nullptr;
  int rc = SQLITE_OK;
  if (mode == Mode::kReadOnly) {
    // Another's shard is only read: read-only, and immutable when no write
    // is under way (no write-ahead log), so that no file beside it is made
    // and a shard one may not write to can still be merged.
    const bool logged = tssim::port::exists(path + "-wal");
    const std::string uri =
        "file:" + uriPath(path) + (logged ? "?mode=ro" : "?mode=ro&immutable=1");
    // One thread at a time reads it: without SQLite's lock around every
    // call (a lock and an unlock for each column of each row read).
    rc = sqlite3_open_v2(
        uri.c_str(), &db,
        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
        portVfsName());
  } else {
    // Never through a link planted at DIR/sweep.db: it would make this run
    // write another study's database.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW |
                      (mode == Mode::kCreate ? SQLITE_OPEN_CREATE : 0);
    rc = sqlite3_open_v2(path.c_str(), &db, flags, portVfsName());
  }
  if (rc != SQLITE_OK) {
    const std::string reason = db != nullptr ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    throw StoreError(path + ": " + reason);
  }
  std::unique_ptr<Store> store(new Store(db, path));
  sqlite3_busy_timeout(db, 2000);
  if (existed) {
    // A damaged page must not read as the end of a table: the structure of
    // every table the rows are read from is checked before anything is
    // read. Not the pictures' (most of the file, of which a report reads a
    // thousand cases): each picture carries its checksum, and a page that
    // cannot be read is damage when it is read.
    for (const char* table : {"meta", "cases", "results", "sessions"}) {
      if (!store->hasTable(table)) continue;
      Statement check(db, (std::string("PRAGMA quick_check(") + table + ")").c_str());
      if (!check.ok()) store->fail("checking the database");
      const int step = check.step();
      if (step != SQLITE_ROW) store->fail("checking the database");
      if (check.text(0) != "ok") store->damaged("checking the database: " + check.text(0));
    }
    // Another program's database is left as it is: a study's tables are
    // made together, so a file with tables but not meta, cases and results
    // is none.
    Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!tables.ok()) store->fail("checking the database");
    bool any = false;
    int ours = 0;
    while (tables.step() == SQLITE_ROW) {
      const std::string name = tables.text(0);
      if (name.rfind("sqlite_", 0) == 0) continue;
      any = true;
      ours += name == "meta" || name == "cases" || name == "results" ? 1 : 0;
    }
    if (any && ours < 3) {
      throw StoreError(path + " is not a tssim study (its tables are another program's)");
    }
  }
  if (mode == Mode::kReadOnly) {
    store->checksums_ = store->hasColumn("cases", "crc") && store->hasColumn("results", "crc");
    store->models_ = store->hasColumn("cases", "model");
    store->records_ = store->hasColumn("results", "outlet_moved");
    store->labels_ = store->hasColumn("cases", "label");
    store->picturesInResults_ = store->hasColumn("results", "pictures");
    store->pictures_ = store->picturesInResults_ || store->hasTable("pictures");
    store->turnovers_ = store->hasColumn("results", "outlet_end");
    return store;
  }
  // One process owns a study directory at a time. Exclusive locking before
  // WAL keeps the WAL index in the process's own memory instead of a shared
  // file, which network file systems do not give; FULL makes each commit
  // durable before the cases in it count as done.
  store->exec("PRAGMA locking_mode=EXCLUSIVE");
  store->exec("PRAGMA journal_mode=WAL");
  store->exec("PRAGMA synchronous=FULL");
  // The tables and the columns that came later, in one transaction: one
  // sync to disk, not one for each of a dozen statements.
  store->exec("BEGIN IMMEDIATE");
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
      " finished INTEGER NOT NULL DEFAULT 0);"
      // What the report draws of a finished case, a few kilobytes: apart
      // from its row, so that reading the rows does not read them. The
      // index of their numbers alone counts them without reading them.
      "CREATE TABLE IF NOT EXISTS pictures(number INTEGER PRIMARY KEY REFERENCES cases(number),"
      " pictures BLOB NOT NULL);"
      "CREATE INDEX IF NOT EXISTS pictured ON pictures(number)");
  // The checksums came later: an older study's rows have none (NULL), and
  // are read as they are.
  // The models came later still: an older case has none (NULL), the seed's.
  for (const auto& [table, column, type] : {std::tuple{"cases", "crc", "INTEGER"},
                                            {"results", "crc", "INTEGER"},
                                            {"cases", "model", "TEXT"},
                                            {"cases", "label", "TEXT"},
                                            // And the records for the rows' checks.
                                            {"results", "stability", "TEXT"},
                                            {"results", "limit_step", "INTEGER"},
                                            {"results", "outflow", "REAL"},
                                            {"results", "min_theta", "REAL"},
                                            {"results", "max_theta", "REAL"},
                                            {"results", "outlet_moved", "INTEGER"},
                                            // And the turnover's mean and outlet.
                                            {"results", "held", "REAL"},
                                            {"results", "outlet_end", "REAL"}}) {
    if (!store->hasColumn(table, column)) {
      store->exec(
          (std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + type).c_str());
    }
  }
  store->exec("COMMIT");
  // A database made before the pictures had their table keeps them in its
  // rows until its finished cases are replaced (initialise()).
  store->picturesInResults_ = store->hasColumn("results", "pictures");
  store->checksums_ = true;
  store->models_ = true;
  store->records_ = true;
  store->labels_ = true;
  store->pictures_ = true;
  store->turnovers_ = true;
  return store;
}

std::set<tssim::Model> Store::caseModels() {
  std::set<tssim::Model> out;
  if (!models_) {
    if (caseSpan().count > 0) out.insert(tssim::Model::kSeed);
    return out;
  }
  Statement q(db_, "SELECT DISTINCT model FROM cases");
  if (!q.ok()) fail("reading the cases' models");
  int rc = SQLITE_OK;
  while ((rc = q.step()) == SQLITE_ROW) {
    if (q.isNull(0)) {
      out.insert(tssim::Model::kSeed);
      continue;
    }
    const std::optional<tssim::Model> m = tssim::modelFromKey(q.text(0));
    if (!m) damaged("a case has the model '" + q.text(0) + "'");
    out.insert(*m);
  }
  finish(rc, "reading the cases' models");
  return out;
}

bool Store::hasTable(const char* table) {
  Statement q(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  if (!q.ok()) fail("reading the tables");
  q.bind(1, std::string(table));
  const int rc = q.step();
  if (rc == SQLITE_ROW) return true;
  finish(rc, "reading the tables");
  return false;
}

bool Store::hasColumn(const char* table, const char* column) {
  Statement q(db_, (std::string("PRAGMA table_info(") + table + ")").c_str());
  if (!q.ok()) fail("reading the tables");
  int rc = SQLITE_OK;
  bool found = false;
  while ((rc = q.step()) == SQLITE_ROW) found = found || q.text(1) == column;
  finish(rc, "reading the tables");
  return found;
}

Store::~Store() {
  sqlite3_close(db_);
}

void Store::fail(const std::string& doing) {
  const std::string reason = sqlite3_errmsg(db_);
  if (isDamage(sqlite3_extended_errcode(db_))) damaged(doing + ": " + reason);
  throw StoreError(path_ + ": " + doing + ": " + reason);
}

void Store::damaged(const std::string& what) {
  throw StoreDamaged(path_ + " is damaged (" + what +
                     "); the finished cases can be run again with --restart");
}

void Store::finish(int rc, const std::string& doing) {
  if (rc != SQLITE_DONE) fail(doing);
}

void Store::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string reason = error != nullptr ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    if (isDamage(sqlite3_extended_errcode(db_))) damaged(reason);
    throw StoreError(path_ + ": " + reason);
  }
}

StudySelect Store::selectFrom(const std::string& value) {
  const nlohmann::json j = nlohmann::json::parse(value, nullptr, false);
  StudySelect s;
  if (!j.is_object() || !j.contains("count") || !j["count"].is_number_integer() ||
      j["count"].get<int64_t>() < 1 || !j.contains("by") || !j["by"].is_string() ||
      !isRankableColumn(j["by"].get<std::string>()) || !j.contains("where") ||
      !j["where"].is_array() || (j.contains("ascending") && !j["ascending"].is_boolean())) {
    damaged("the study's select reads '" + value + "'");
  }
  s.count = j["count"].get<int64_t>();
  s.by = j["by"].get<std::string>();
  s.ascending = j.contains("ascending") && j["ascending"].get<bool>();
  for (const auto& w : j["where"]) {
    if (!w.is_string()) damaged("the study's select reads '" + value + "'");
    try {
      parseCondition(w.get<std::string>());
    } catch (const ConditionError&) {
      damaged("the study's select holds '" + w.get<std::string>() + "'");
    }
    s.where.push_back(w.get<std::string>());
  }
  return s;
}

Store::Bounds Store::boundsOf(const StudyMeta& m) {
  Bounds b;
  b.caseCount = m.caseCount;
  for (const Axis& a : m.axes) b.axisSizes.push_back(a.texts.size());
  return b;
}

std::optional<StudyMeta> Store::meta() {
  Statement q(db_, "SELECT key, value FROM meta");
  if (!q.ok()) fail("reading the study");
  StudyMeta m;
  bool any = false;
  m.conservingVersion = 1;  // unless the study says otherwise
  const auto number = [&](const std::string& key, const std::string& value, int64_t low,
                          int64_t high) {
    const std::optional<int64_t> v = integerFrom(value);
    if (!v || *v < low || *v > high) damaged("the study's " + key + " reads '" + value + "'");
    return *v;
  };
  int rc = SQLITE_OK;
  std::vector<std::pair<std::string, std::string>> entries;
  std::optional<std::string> sum;
  while ((rc = q.step()) == SQLITE_ROW) {
    any = true;
    const std::string key = q.text(0), value = q.text(1);
    if (key == "checksum") {
      sum = value;
      continue;
    }
    entries.emplace_back(key, value);
    if (key == "fingerprint") m.fingerprint = value;
    if (key == "case_count") m.caseCount = number(key, value, 0, kMaxStoredCases);
    if (key == "shard_index") m.shard.index = number(key, value, 0, INT64_MAX - 1);
    if (key == "shard_count") m.shard.count = number(key, value, 1, INT64_MAX);
    if (key == "title") m.title = value;
    if (key == "made_by") m.madeByMerge = value == "merge";
    if (key == "base_notes") m.baseNotes = value == "1";
    if (key == "version") m.version = value;
    if (key == "charge_hours") m.chargeHours = value == "1";
    if (key == "checksummed") everyRowChecksummed_ = value == "1";
    if (key == "turnovers") m.turnovers = static_cast<int32_t>(number(key, value, 1, 100));
    if (key == "select") m.select = selectFrom(value);
    if (key == "conserving_version") {
      m.conservingVersion = static_cast<int32_t>(number(key, value, 1, 1000000));
    }
    if (key == "axes") {
      nlohmann::json axes = nlohmann::json::parse(value, nullptr, false);
      if (!axes.is_array()) damaged("the study's axes read '" + value + "'");
      for (auto& a : axes) {
        if (!a.is_object() || !a.contains("name") || !a["name"].is_string() ||
            !a.contains("field") || !a["field"].is_number_integer() || !a.contains("values") ||
            !a["values"].is_array() || a["values"].empty() ||
            !std::all_of(a["values"].begin(), a["values"].end(),
                         [](const nlohmann::json& v) { return v.is_string(); })) {
          damaged("an axis of the study reads '" + a.dump() + "'");
        }
        const int64_t field = a["field"].get<int64_t>();
        if (field < 0 || field > kChargeHoursAxisField) {
          damaged("an axis of the study names field " + std::to_string(field));
        }
        if (field == kModelAxisField) {
          for (const auto& v : a["values"]) {
            if (!tssim::modelFromKey(v.get<std::string>())) {
              damaged("the model axis of the study holds '" + v.get<std::string>() + "'");
            }
          }
        }
        // Moved out of the parsed text: an axis may hold millions of values.
        std::vector<std::string> texts;
        texts.reserve(a["values"].size());
        for (auto& v : a["values"]) texts.push_back(std::move(v.get_ref<std::string&>()));
        m.axes.push_back({a["name"], static_cast<int>(field), std::move(texts)});
      }
    }
  }
  finish(rc, "reading the study");
  if (!any) return std::nullopt;
  if (sum && *sum != std::to_string(metaChecksum(entries))) {
    damaged("the study's description does not match its checksum");
  }
  if (m.shard.index >= m.shard.count) damaged("the shard reads " + m.shard.text());
  bounds_ = boundsOf(m);
  return m;
}

CaseEntry Store::entryFrom(Statement& q, int at, bool checkSum) {
  const auto optionalInteger = [&](int i) {
    return q.isNull(i) ? std::nullopt : std::optional(q.integer(i));
  };
  const std::optional<std::string> model =
      q.isNull(at + 4) ? std::nullopt : std::optional(q.text(at + 4));
  return entryOf(q.integer(at), q.text(at + 1), q.text(at + 2), model, optionalInteger(at + 3),
                 q.text(at + 5), checkSum);
}

std::string Store::caseColumns() const {
  return std::string("c.number, c.ts_dat, c.levels, ") + (checksums_ ? "c.crc" : "NULL") + ", " +
         (models_ ? "c.model" : "NULL") + ", " + (labels_ ? "c.label" : "NULL");
}

CaseEntry Store::entryOf(int64_t number, std::string tsDat, const std::string& levels,
                         const std::optional<std::string>& modelKey, std::optional<int64_t> sum,
                         std::string label, bool checkSum) {
  const std::string what = "case " + std::to_string(number);
  if (bounds_ && (number < 1 || number > bounds_->caseCount)) {
    damaged(what + " is beyond the study's " + std::to_string(bounds_->caseCount) + " cases");
  }
  std::optional<std::vector<int>> l = levelsFrom(levels);
  bool fits = l.has_value() && (!bounds_ || l->size() == bounds_->axisSizes.size());
  for (size_t i = 0; fits && bounds_ && i < l->size(); ++i) {
    fits = static_cast<size_t>((*l)[i]) < bounds_->axisSizes[i];
  }
  if (!fits) damaged(what + " has the levels '" + levels + "'");
  // A case stored before there was a choice of model is the seed's.
  const std::optional<tssim::Model> model =
      modelKey ? tssim::modelFromKey(*modelKey) : std::optional(tssim::Model::kSeed);
  if (!model) damaged(what + " has the model '" + *modelKey + "'");
  if (checkSum && sum && caseChecksum(number, tsDat, levels, *model, label) != *sum) {
    damaged(what + " does not match its checksum");
  }
  if (!sum && everyRowChecksummed_) damaged(what + " has lost its checksum");
  return {number, std::move(tsDat), std::move(*l), *model, std::move(label)};
}

void Store::insertCases(const char* sql, const std::function<void(CaseSink&)>& produce,
                        const std::function<void(const CaseEntry&)>& added) {
  Statement add(db_, sql);
  if (!add.ok()) fail("recording the cases");
  const std::function<void(const std::string&)> failing = [this](const std::string& doing) {
    fail(doing);
  };
  StoredCaseSink sink(add, failing, added);
  produce(sink);
}

int64_t Store::initialise(const StudyMeta& m, const std::function<void(CaseSink&)>& produce,
                          const Reuse& reuse) {
  int64_t reused = 0;
  try {
    exec("BEGIN");
    exec(
        "DELETE FROM pictures; DELETE FROM results; DELETE FROM cases; DELETE FROM meta;"
        " DELETE FROM sessions");
    // An earlier version's pictures, in the rows, move to their table as
    // the rows go: the column is dropped from the empty table.
    if (picturesInResults_) {
      exec("ALTER TABLE results DROP COLUMN pictures");
      picturesInResults_ = false;
    }
    Statement result(db_, kInsertResult);
    Statement pictures(db_, insertPicturesSql());
    if (!result.ok() || !pictures.ok()) fail("recording the cases");
    // A case whose finished row the caller still has keeps it, under its
    // new number.
    const std::function<void(const CaseEntry&)> added = [&](const CaseEntry& c) {
      const CaseRow* old = reuse ? reuse(c) : nullptr;
      if (old == nullptr) return;
      CaseRow row = *old;
      row.number = c.number;
      storeResult(result, pictures, row, "keeping finished cases");
      ++reused;
    };
    // The cases first: `produce` may complete `m` (its fingerprint) as it goes.
    insertCases(
        "INSERT INTO cases(number, ts_dat, levels, crc, model, label) VALUES(?, ?, ?, ?, ?, ?)",
        produce, added);
    std::vector<std::pair<std::string, std::string>> entries = {
        {"schema", std::to_string(kSchemaVersion)},
        {"fingerprint", m.fingerprint},
        {"case_count", std::to_string(m.caseCount)},
        {"shard_index", std::to_string(m.shard.index)},
        {"shard_count", std::to_string(m.shard.count)},
        {"title", m.title},
        {"axes", axesJson(m.axes)},
        {"made_by", m.madeByMerge ? "merge" : "run"},
    };
    // Only where it holds: a study without notes reads as one made before.
    if (m.baseNotes) entries.emplace_back("base_notes", "1");
    entries.emplace_back("version", tssim::kVersion);
    // Only where it holds: a study without them reads as one made before.
    if (m.chargeHours) entries.emplace_back("charge_hours", "1");
    // Every row this database holds from now on has its checksum: one
    // without is damage (a database of an earlier version, which has this
    // key not, may hold rows from before there were checksums).
    entries.emplace_back("checksummed", "1");
    if (m.turnovers != tssim::kDefaultTurnovers) {
      entries.emplace_back("turnovers", std::to_string(m.turnovers));
    }
    entries.emplace_back("conserving_version", std::to_string(m.conservingVersion));
    if (m.select) {
      // "ascending" only where it is set: a study written before it
      // existed reads the same.
      nlohmann::json select{
          {"count", m.select->count}, {"by", m.select->by}, {"where", m.select->where}};
      if (m.select->ascending) select["ascending"] = true;
      entries.emplace_back("select", select.dump());
    }
    entries.emplace_back("checksum", std::to_string(metaChecksum(entries)));
    Statement put(db_, "INSERT INTO meta(key, value) VALUES(?, ?)");
    if (!put.ok()) fail("recording the study");
    for (const auto& [key, value] : entries) {
      put.bind(1, key);
      put.bind(2, value);
      if (put.step() != SQLITE_DONE) fail("recording the study");
      put.reset();
    }
    exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  bounds_ = boundsOf(m);
  return reused;
}

void Store::addMissingCases(const std::function<void(CaseSink&)>& produce) {
  try {
    exec("BEGIN");
    insertCases(
        "INSERT OR IGNORE INTO cases(number, ts_dat, levels, crc, model, label)"
        " VALUES(?, ?, ?, ?, ?, ?)",
        produce, {});
    exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

Store::CaseSpan Store::caseSpan() {
  Statement q(db_, "SELECT COUNT(*), IFNULL(MIN(number), 0), IFNULL(MAX(number), 0) FROM cases");
  if (!q.ok() || q.step() != SQLITE_ROW) fail("counting the cases");
  return {q.integer(0), q.integer(1), q.integer(2)};
}

std::vector<CaseEntry> Store::pending(int64_t after, size_t most) {
  const std::string sql = "SELECT " + caseColumns() +
                          " FROM cases c WHERE number > ? AND NOT EXISTS"
                          " (SELECT 1 FROM results r WHERE r.number = c.number)"
                          " ORDER BY number LIMIT ?";
  Statement q(db_, sql.c_str());
  if (!q.ok()) fail("reading the cases");
  q.bind(1, after);
  q.bind(2, static_cast<int64_t>(std::min<size_t>(most, static_cast<size_t>(INT64_MAX))));
  std::vector<CaseEntry> out;
  int rc = SQLITE_OK;
  while ((rc = q.step()) == SQLITE_ROW) out.push_back(entryFrom(q, 0));
  finish(rc, "reading the cases");
  return out;
}

void Store::beginSession() {
  exec("INSERT INTO sessions(started) VALUES(datetime('now'))");
  session_ = sqlite3_last_insert_rowid(db_);
}

void Store::commit(const std::vector<CaseRow>& rows) {
  if (rows.empty()) return;
  try {
    exec("BEGIN IMMEDIATE");
    Statement add(db_, kInsertResult);
    Statement pictures(db_, insertPicturesSql());
    if (!add.ok() || !pictures.ok()) fail("storing finished cases");
    for (const CaseRow& r : rows) storeResult(add, pictures, r, "storing finished cases");
    if (session_ != 0) {
      Statement count(db_, "UPDATE sessions SET finished = finished + ? WHERE id = ?");
      count.bind(1, static_cast<int64_t>(rows.size()));
      count.bind(2, session_);
      if (!count.ok() || count.step() != SQLITE_DONE) fail("counting finished cases");
    }
    exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<StoredCase> Store::finished(bool withPictures) {
  std::vector<StoredCase> out;
  forEachFinished([&](StoredCase&& c) { out.push_back(std::move(c)); }, withPictures);
  return out;
}

void Store::forEachFinished(const std::function<void(StoredCase&&)>& each, bool withPictures) {
  int64_t read = 0;
  readFinished("", std::nullopt, withPictures, [&](StoredCase&& c) {
    ++read;
    each(std::move(c));
  });
  // Every result belongs to a case: a join that drops some is damage.
  if (read != finishedCount()) damaged("the finished cases read are not all that are stored");
}

std::optional<StoredCase> Store::finishedCase(int64_t number) {
  std::optional<StoredCase> out;
  readFinished(" WHERE c.number = ?", number, false, [&](StoredCase&& c) { out = std::move(c); });
  return out;
}

void Store::readFinished(const std::string& where, std::optional<int64_t> only, bool withPictures,
                         const std::function<void(StoredCase&&)>& each) {
  // The result's columns 0..10, then the case's from 11, then the record's
  // from 17.
  const std::string sql =
      "SELECT r.status, r.reason, r.ar, r.k, r.l, r.tlimit, r.qs, r.etas,"
      " r.eta1, r.curve, " +
      std::string(checksums_ ? "r.crc" : "NULL") + ", " + caseColumns() + ", " +
      (records_ ? "r.stability, r.limit_step, r.outflow, r.min_theta, r.max_theta, r.outlet_moved"
                : "NULL, NULL, NULL, NULL, NULL, NULL") +
      (!withPictures || !pictures_ ? ", NULL"
       : picturesInResults_        ? ", r.pictures"
                            : ", (SELECT p.pictures FROM pictures p WHERE p.number = c.number)") +
      (turnovers_ ? ", r.held, r.outlet_end" : ", NULL, NULL") +
      " FROM results r JOIN cases c USING(number)" + where + " ORDER BY c.number";
  Statement q(db_, sql.c_str());
  if (!q.ok()) fail("reading finished cases");
  if (only) q.bind(1, *only);
  // The rows are read a batch at a time, and their checksums worked out on
  // every core (they were most of the reading thread's time), then each
  // handed over in order: the first that does not match is damage.
  struct Read {
    StoredCase c;
    std::string levels;  // as stored
    std::optional<int64_t> caseSum, resultSum;
    int64_t status = 0;
    std::array<std::optional<double>, 7> reals;
    std::string curve;
  };
  constexpr size_t kBatch = 4096;
  std::vector<Read> batch;
  const auto handOver = [&] {
    const std::vector<std::optional<std::string>> problems = tssim::support::mapInParallel(
        batch.size(), tssim::support::hardwareThreads(),
        [&](size_t i) -> std::optional<std::string> {
          const Read& r = batch[i];
          const CaseEntry& e = r.c.entry;
          if (r.caseSum &&
              caseChecksum(e.number, e.tsDat, r.levels, e.model, e.label) != *r.caseSum) {
            return "case " + std::to_string(e.number) + " does not match its checksum";
          }
          if (r.resultSum && resultChecksum(e.number, r.status, r.c.row.reason, r.reals, r.curve,
                                            r.c.row.record) != *r.resultSum) {
            return "the result of case " + std::to_string(e.number) +
                   " does not match its checksum";
          }
          return std::nullopt;
        });
    for (size_t i = 0; i < batch.size(); ++i) {
      if (problems[i]) damaged(*problems[i]);
      each(std::move(batch[i].c));
    }
    batch.clear();
  };
  int rc = SQLITE_OK;
  while ((rc = q.step()) == SQLITE_ROW) {
    Read& read = batch.emplace_back();
    StoredCase& c = read.c;
    c.entry = entryFrom(q, 11, false);
    read.levels = q.text(13);
    if (!q.isNull(14)) read.caseSum = q.integer(14);
    const int64_t number = c.entry.number;
    const int64_t status = q.integer(0);
    read.status = status;
    std::array<std::optional<double>, 7>& reals = read.reals;
    for (int i = 0; i < 7; ++i) {
      if (!q.isNull(2 + i)) reals[static_cast<size_t>(i)] = q.real(2 + i);
    }
    read.curve = q.blob(9);
    const std::string& curve = read.curve;
    c.row.record = recordFrom(q, 17, number);
    if (c.row.record) {
      if (!q.isNull(24)) c.row.record->held = q.real(24);
      if (!q.isNull(25)) c.row.record->outletAtTurnover = q.real(25);
    }
    if (!q.isNull(10)) read.resultSum = q.integer(10);
    if (q.isNull(10) && everyRowChecksummed_) {
      damaged("the result of case " + std::to_string(number) + " has lost its checksum");
    }
    c.row.number = number;
    c.row.reason = q.text(1);
    const auto refusal = tssim::refusalFromKey(c.row.reason);
    if (status == 0 ? !c.row.reason.empty() : !refusal || refusal->exitStatus() != status) {
      damaged("case " + std::to_string(number) + " has the status " + std::to_string(status) +
              " for '" + c.row.reason + "'");
    }
    c.row.status = static_cast<int>(status);
    // Each float was stored as the double that holds it exactly.
    const auto f = [&](int i) { return static_cast<float>(*reals[static_cast<size_t>(i)]); };
    if (reals[0] && reals[1] && reals[2] && reals[3]) {
      c.row.derived = tssim::DerivedNumbers{f(0), f(1), f(2), f(3)};
    }
    if (reals[4] && reals[5] && reals[6]) c.row.figures = tssim::Figures{f(4), f(5), f(6)};
    c.row.curve.resize(curve.size() / sizeof(CurvePoint));
    if (!c.row.curve.empty()) {
      std::memcpy(c.row.curve.data(), curve.data(), c.row.curve.size() * sizeof(CurvePoint));
    }
    if (!q.isNull(23)) c.row.pictures = picturesOf(q.blob(23), number);
    if (batch.size() == kBatch) handOver();
  }
  finish(rc, "reading finished cases");
  handOver();
}

std::optional<tssim::RunRecord> Store::recordFrom(Statement& q, int at, int64_t number) {
  bool any = false, all = true;
  for (int i = at; i < at + 6; ++i) {
    any = any || !q.isNull(i);
    all = all && !q.isNull(i);
  }
  if (!any) return std::nullopt;
  const std::string what = "the record of case " + std::to_string(number);
  if (!all) damaged(what + " is incomplete");
  tssim::RunRecord r;
  r.stability = q.text(at);
  const int64_t limitStep = q.integer(at + 1), moved = q.integer(at + 5);
  if (r.stability != "stable" && r.stability != "marginal" && r.stability != "unstable") {
    damaged(what + " has the stability '" + r.stability + "'");
  }
  if (limitStep < 0 || limitStep > INT32_MAX || (moved != 0 && moved != 1)) {
    damaged(what + " holds values no run leaves");
  }
  r.limitStep = static_cast<int32_t>(limitStep);
  r.outflowSum = q.real(at + 2);
  r.minTheta = q.real(at + 3);
  r.maxTheta = q.real(at + 4);
  r.outletMoved = moved == 1;
  return r;
}

Pictures Store::picturesOf(const std::string& blob, int64_t number) {
  std::optional<Pictures> p = picturesFrom(blob);
  if (!p)
    damaged("the pictures of case " + std::to_string(number) + " do not match their checksum");
  return std::move(*p);
}

const char* Store::picturesTable() const {
  return picturesInResults_ ? "(SELECT number, pictures FROM results WHERE pictures IS NOT NULL)"
                            : "pictures";
}

void Store::forEachPictures(const std::function<bool(int64_t, const Pictures&)>& each) {
  if (!pictures_) return;
  const std::string sql =
      std::string("SELECT number, pictures FROM ") + picturesTable() + " ORDER BY number";
  Statement q(db_, sql.c_str());
  if (!q.ok()) fail("reading the pictures");
  int rc = SQLITE_OK;
  while ((rc = q.step()) == SQLITE_ROW) {
    const int64_t number = q.integer(0);
    if (!each(number, picturesOf(q.blob(1), number))) return;
  }
  finish(rc, "reading the pictures");
}

std::optional<Pictures> Store::picturesOfCase(int64_t number) {
  if (!pictures_) return std::nullopt;
  const std::string sql =
      std::string("SELECT pictures FROM ") + picturesTable() + " WHERE number = ?";
  Statement q(db_, sql.c_str());
  if (!q.ok()) fail("reading the pictures");
  q.bind(1, number);
  const int rc = q.step();
  if (rc == SQLITE_ROW) return picturesOf(q.blob(0), number);
  finish(rc, "reading the pictures");
  return std::nullopt;
}

int64_t Store::picturedCount(int64_t from) {
  if (!pictures_) return 0;
  // The table's own pages hold the first part of each blob: the count walks
  // the index of the numbers instead.
  const std::string sql =
      picturesInResults_
          ? std::string("SELECT COUNT(*) FROM results WHERE pictures IS NOT NULL AND number >= ?")
          : std::string("SELECT COUNT(*) FROM pictures INDEXED BY pictured WHERE number >= ?");
  Statement q(db_, sql.c_str());
  if (!q.ok()) fail("counting the pictures");
  q.bind(1, from);
  if (q.step() != SQLITE_ROW) fail("counting the pictures");
  return q.integer(0);
}

int64_t Store::finishedCount() {
  Statement q(db_, "SELECT COUNT(*) FROM results");
  if (!q.ok() || q.step() != SQLITE_ROW) fail("counting finished cases");
  return q.integer(0);
}

int64_t Store::finishedConservingCount() {
  Statement q(db_,
              "SELECT COUNT(*) FROM results r JOIN cases c ON c.number = r.number "
              "WHERE c.model = 'conserving'");
  if (!q.ok() || q.step() != SQLITE_ROW) fail("counting finished cases");
  return q.integer(0);
}

}  // namespace sweep

/*
 * Owns one compiled SQL statement, so that an exception thrown between steps still releases it. A
 * caller checks ok(), binds, steps, reads columns while step() gives SQLITE_ROW, and calls reset()
 * before the next run. Parameters count from 1 but columns from 0.
 */
#pragma once
// SQLite's prepared statement as the stores use it.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace sweep {

// A prepared statement that is finalised however its scope ends.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    // A failure is kept as null for ok() to report, while the connection still holds the error
    // message.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  void bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
  void bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go before step().
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void bindBlob(int i, const void* data, size_t size) {
    sqlite3_bind_blob(stmt_, i, data, static_cast<int>(size), SQLITE_TRANSIENT);
  }
  void bindNull(int i) { sqlite3_bind_null(stmt_, i); }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(stmt_); }
  void reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset() alone keeps old values; clearing them makes a parameter skipped for the next
    // row NULL.
    sqlite3_clear_bindings(stmt_);
  }
  // NULL reads as 0, so isNull() has to tell them apart.
  int64_t integer(int i) { return sqlite3_column_int64(stmt_, i); }
  double real(int i) { return sqlite3_column_double(stmt_, i); }
  bool isNull(int i) { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  std::string text(int i) {
    const auto* p = sqlite3_column_text(stmt_, i);
    return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p));
  }
  std::string blob(int i) {
    const void* p = sqlite3_column_blob(stmt_, i);
    return p == nullptr ? std::string()
                        : std::string(static_cast<const char*>(p),
                                      static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace sweep

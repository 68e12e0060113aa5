#pragma once
// The state of an operation study in DIR/sweep.db (SQLite), beside what a
// batch study keeps there: what the study is (its meta, `kind` =
// "operation"), its cases (number, identity, levels: a case's operation is
// expanded again from its levels when it runs) and every finished run by
// its identity with the operation it ran, whether a case of the grid or a sizing's run
// between its levels. A kill at any moment loses at most the group of runs
// being committed; a run is found again by its identity, so a grown or a
// resumed study runs nothing twice.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "study/operations/operation_case.h"

struct sqlite3;

namespace sweep::operations {

struct OperationCase {
  int64_t number = 0;
  std::string identity;
  std::vector<int> levels;
  std::string text;  // the expanded operation (empty but while it is made and run)
};
// What gives a study's cases a group at a time, in order, to `take`.
using CaseGroups =
    std::function<void(const std::function<void(const std::vector<OperationCase>&)>& take)>;

struct FinishedRun {
  std::string identity;
  std::string text;  // the expanded operation
  OperationRow row;
};

using Meta = std::map<std::string, std::string>;

// Whether DIR holds the store of an operation study.
bool isOperationStudyDir(const std::string& dir);

class OperationStore {
 public:
  // Opens DIR/sweep.db; `create` makes it (and DIR) when missing; read-only
  // opens one that exists without writing to it.
  static std::unique_ptr<OperationStore> open(const std::string& dir, bool create,
                                              bool readOnly = false);
  ~OperationStore();
  OperationStore(const OperationStore&) = delete;
  OperationStore& operator=(const OperationStore&) = delete;

  // What the study is, empty for a new store.
  Meta meta();
  // Replaces the study: its meta and its cases, as `groups` gives them, in
  // one transaction (the runs are kept).
  void replaceStudy(const Meta& meta, const CaseGroups& groups);
  void replaceStudy(const Meta& meta, const std::vector<OperationCase>& cases);
  // Drops every run (a restart).
  void dropRuns();
  // At most `most` cases without a run after case `after`, in order (no texts).
  std::vector<OperationCase> pendingAfter(int64_t after, int64_t most);
  int64_t pendingCount();
  // Every case in order with its run (none where it has not run).
  void forEachCase(const std::function<void(const OperationCase&, const OperationRow*)>& each);
  // Every run the store holds, the grid's and the sizings'.
  void forEachRun(const std::function<void(const FinishedRun&)>& each);
  std::optional<OperationRow> runOf(const std::string& identity);
  void commit(const std::vector<FinishedRun>& runs);
  int64_t caseCount();
  int64_t finishedCount();
  // Starts counting what this command finishes (sessions).
  void beginSession();
  const std::string& path() const { return path_; }

 private:
  OperationStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  void exec(const char* sql);
  [[noreturn]] void fail(const std::string& doing);
  sqlite3* db_;
  std::string path_;
  int64_t session_ = 0;
};

// A row's figures as the store keeps them, and back: each value's shortest
// decimal that reads back as the same double, empty for none.
std::string figuresText(const std::vector<std::optional<double>>& figures);
std::vector<std::optional<double>> figuresOf(const std::string& text);
std::string shortestOf(double v);

}  // namespace sweep::operations

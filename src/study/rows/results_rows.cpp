/*
 * Makes the output rows from stored cases and hands them to a callback in case order. rowOf builds
 * one row; forEachRowOf runs it over a batch on several threads, then calls back on the calling
 * thread alone. Both forEachResultsRow overloads feed it batches, one from a vector, the other
 * from a reader thread through a short queue guarded by a mutex.
 */
#include "study/rows/results_rows.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

#include "support/parallel.h"
#include "tssim/design_figures.h"

namespace sweep {

size_t ResultsRow::flagsColumn() {
  static const size_t at = columnOf("flags");
  return at;
}

std::string fieldTextOf(const StoredCase& c, const tssim::Case& values, int field) {
  return fieldTextOf(c.entry.tsDat, values, field);
}

// Compares each ratio and step with the first, within one part in 10,000 since the texts may be
// rounded. 1, 10, 100 passes: its ratios are 10 and 10, its steps 9 and 90. 5, 5, 5 fails, as its
// step is constant too.
bool logSpaced(const std::vector<std::string>& texts) {
  if (texts.size() < 3) return false;
  std::vector<double> v;
  for (const std::string& t : texts) {
    char* end = nullptr;
    v.push_back(std::strtod(t.c_str(), &end));
    // The whole text must be a number above zero; an empty text reads as 0 and NaN fails the
    // comparison, so both end here.
    if (*end != '\0' || !(v.back() > 0)) return false;
  }
  bool ratio = true, step = true;
  for (size_t i = 2; i < v.size(); ++i) {
    ratio = ratio && std::fabs(v[i] / v[i - 1] - v[1] / v[0]) <= 1e-4 * (v[1] / v[0]);
    step = step && std::fabs((v[i] - v[i - 1]) - (v[1] - v[0])) <= 1e-4 * std::fabs(v[1] - v[0]);
  }
  return ratio && !step;
}

ResultsRow rowOf(const StoredCase& c, const RowContext& context) {
  const bool baseNotes = context.baseNotes;
  RowParts p;
  p.number = c.entry.number;
  p.tsDat = c.entry.tsDat;
  p.values = tssim::readCase(c.entry.tsDat).values;
  p.model = c.entry.model;
  p.label = c.entry.label;
  p.status = c.row.status;
  p.reason = c.row.reason;
  p.derived = c.row.derived;
  p.figures = c.row.figures;
  p.baseNotes = baseNotes;
  p.chargeHours = context.chargeHours;
  if (p.derived && c.row.record) {
    p.checks = tssim::rowChecks(p.values, *p.derived, p.figures, *c.row.record, baseNotes,
                                c.entry.model);
  }
  // Qs and Etas exist only where the outflow passed the limit; a row kept
  // without its checks shows them as stored.
  p.defined = p.figures && (!p.checks || p.checks->figuresDefined);
  const tssim::RunRecord* record = c.row.record ? &*c.row.record : nullptr;
  p.design = tssim::designFiguresOf(
      p.values, p.defined ? std::optional<double>(p.figures->Etas) : std::nullopt,
      p.checks ? p.checks->limitTime : std::nullopt,
      record ? record->outletAtTurnover : std::nullopt);

  ResultsRow row;
  // The row points at the caller's case, which must outlive it.
  row.stored = &c;
  row.fields.reserve(resultsTable().size());
  // Fields follow the table's order, which is what lets flags() find its text by column index.
  for (const ResultsColumn& column : resultsTable()) row.fields.push_back(column.make(p, column));
  row.values = p.values;
  // Moved only now, because the columns above read the checks from p.
  row.checks = std::move(p.checks);
  return row;
}

namespace {

// The rows are made side by side, in parts of 64 within batches of 4096
// (the memory of a batch's rows, whatever the study's size), and given to
// `each` in order.
constexpr size_t kRowPart = 64, kRowBatch = 4096;

// Here baseNotes is the whole row context, charge hours included. The part count rounds up: 130
// cases make three parts of 64, 64 and 2. No callback runs until all the batch's rows are made.
void forEachRowOf(const StoredCase* cases, size_t n, const RowContext& baseNotes,
                  const std::function<void(const ResultsRow&)>& each) {
  const auto parts = tssim::support::mapInParallel(
      (n + kRowPart - 1) / kRowPart, tssim::support::hardwareThreads(), [&](size_t part) {
        std::vector<ResultsRow> rows;
        for (size_t i = part * kRowPart; i < std::min(n, (part + 1) * kRowPart); ++i) {
          rows.push_back(rowOf(cases[i], baseNotes));
        }
        return rows;
      });
  for (const std::vector<ResultsRow>& part : parts) {
    for (const ResultsRow& row : part) each(row);
  }
}

}  // namespace

void forEachResultsRow(const std::vector<StoredCase>& cases, const RowContext& baseNotes,
                       const std::function<void(const ResultsRow&)>& each) {
  for (size_t from = 0; from < cases.size(); from += kRowBatch) {
    forEachRowOf(cases.data() + from, std::min(kRowBatch, cases.size() - from), baseNotes, each);
  }
}

int64_t forEachResultsRow(Store& store, const RowContext& baseNotes,
                          const std::function<void(const ResultsRow&)>& each) {
  // The store is read on a thread of its own, up to two batches ahead of
  // the rows made from them here: its reading is the one part of the
  // outputs done on one core.
  constexpr size_t kAhead = 2;
  // Thrown from inside the store's callback to leave forEachFinished early when the rows are no
  // longer wanted.
  struct Stopped {};
  std::mutex m;
  std::condition_variable changed;
  std::deque<std::vector<StoredCase>> ready;
  bool done = false, stop = false;
  std::exception_ptr failed;
  std::thread reader([&] {
    try {
      std::vector<StoredCase> batch;
      const auto handOver = [&] {
        std::unique_lock<std::mutex> lock(m);
        // Holds the reader back while two batches wait, which bounds the memory; stop also wakes
        // it, or the join after a failed callback would hang.
        changed.wait(lock, [&] { return ready.size() < kAhead || stop; });
        if (stop) throw Stopped{};
        ready.push_back(std::move(batch));
        batch = {};
        changed.notify_all();
      };
      store.forEachFinished([&](StoredCase&& c) {
        batch.push_back(std::move(c));
        if (batch.size() == kRowBatch) handOver();
      });
      // The last batch is usually short of 4096 and would otherwise be lost.
      if (!batch.empty()) handOver();
    } catch (const Stopped&) {
    } catch (...) {
      const std::lock_guard<std::mutex> lock(m);
      failed = std::current_exception();
    }
    // Set after a failure too, so that the loop below never waits for a batch that won't come.
    const std::lock_guard<std::mutex> lock(m);
    done = true;
    changed.notify_all();
  });
  int64_t count = 0;
  try {
    for (;;) {
      std::vector<StoredCase> batch;
      {
        std::unique_lock<std::mutex> lock(m);
        changed.wait(lock, [&] { return !ready.empty() || done; });
        // Batches queued before the end or a failure are still used, as the loop ends only once
        // the queue is empty.
        if (ready.empty()) break;
        batch = std::move(ready.front());
        ready.pop_front();
        changed.notify_all();
      }
      // Made outside the lock, so the reader can go on meanwhile. The rows point into this batch,
      // so the callback must not keep them past its call.
      forEachRowOf(batch.data(), batch.size(), baseNotes, each);
      count += static_cast<int64_t>(batch.size());
    }
  } catch (...) {
    {
      const std::lock_guard<std::mutex> lock(m);
      stop = true;
      changed.notify_all();
    }
    // A thread must be joined before its object is destroyed, or the program terminates.
    reader.join();
    throw;
  }
  reader.join();
  // Read without the lock, as the reader has ended. The callback may already have had rows by
  // then.
  if (failed) std::rethrow_exception(failed);
  return count;
}

}  // namespace sweep

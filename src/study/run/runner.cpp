#include "study/run/runner.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "port/directory.h"
#include "port/file.h"
#include "support/parallel.h"
#include "study/run/progress.h"
#include "tssim/run_checks.h"
#include "tssim/tssim.h"

namespace sweep {
namespace {

std::string caseDirOf(const std::string& dir, int64_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "%06lld", static_cast<long long>(number));
  return (std::filesystem::path(dir) / "cases" / name).string();
}

// Writes DIR/cases/NNNNNN whole or not at all: its files are made in a
// directory of their own beside it, which then takes its place. A run
// killed meanwhile leaves the earlier directory (or none) and a scratch one
// that the next write removes; a link planted at its name is replaced,
// never written through.
void writeCaseFiles(const std::string& dir, const CaseEntry& entry, const tssim::RunResult& r) {
  namespace fs = std::filesystem;
  const fs::path caseDir = caseDirOf(dir, entry.number);
  const fs::path cases = caseDir.parent_path();
  tssim::port::makeDirectories(cases.string());  // what fails is said below
  if (tssim::port::isLink(cases.string())) {
    throw WriteFailure(cases.string() +
                             " is a link: the case files go in a directory of the study's own");
  }
  const fs::path scratch = cases / ("." + caseDir.filename().string() + ".part");
  tssim::port::removeTree(scratch.string());  // a link there goes, not what it points at
  if (const std::string unmade = tssim::port::makeDirectory(scratch.string()); !unmade.empty()) {
    throw WriteFailure(scratch.string() + ": " + unmade);
  }
  const std::string tsDat = (scratch / "ts.dat").string();
  const tssim::port::WriteResult written = tssim::port::writeFile(tsDat, entry.tsDat);
  throwIfFailed(written, tsDat);
  // tssim writes its result files only for a run that completes.
  if (r.completed()) {
    const tssim::FilesOutcome files = tssim::writeResultFiles(r, scratch.string());
    if (!files.ok()) throw WriteFailure(files.failedPath + ": " + files.reason);
  }
  tssim::port::removeTree(caseDir.string());  // what stays is said by the rename
  throwIfFailed(tssim::port::renameDirectory(scratch.string(), caseDir.string()), caseDir.string());
}

// Whether DIR/cases/NNNNNN holds what tssim leaves for the case: its ts.dat,
// and for a completed run a ts.out of one line and an ondo.out of N + 1 (an
// older tssim-sweep killed while writing could leave them short).
bool caseFilesWhole(const std::string& dir, const StoredCase& c) {
  const std::string caseDir = caseDirOf(dir, c.entry.number);
  if (tssim::port::isLink(caseDir) || !tssim::port::exists(caseDir + "/ts.dat")) {
    return false;
  }
  if (c.row.status != 0) return true;  // a refused case has its ts.dat alone
  // The lines of a file (a file that cannot be read has none).
  const auto lines = [&](const char* name) -> int64_t {
    const std::unique_ptr<tssim::port::InputFile> in =
        tssim::port::InputFile::open(caseDir + "/" + name);
    if (!in) return 0;
    int64_t count = 0;
    char buffer[65536];
    for (long n; (n = in->read(buffer, sizeof buffer)) > 0;) {
      count += std::count(buffer, buffer + n, '\n');
    }
    return count;
  };
  return lines("ts.out") == 1 &&
         lines("ondo.out") == tssim::readCase(c.entry.tsDat).values.nodeCount + 1;
}

}  // namespace

int64_t writeMissingCaseFiles(const std::string& dir, Store& store, int jobs,
                              const std::atomic<bool>& stop, int32_t turnovers) {
  // Only the cases that lack their files are kept (after a run that wrote
  // them, none).
  std::vector<CaseEntry> missing;
  store.forEachFinished([&](StoredCase&& c) {
    if (!caseFilesWhole(dir, c)) missing.push_back(std::move(c.entry));
  });
  std::atomic<int64_t> written{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::exception_ptr error;
  StabilityVerdicts verdicts(turnovers);
  // After a stop or the first failure the cases left are passed over.
  tssim::support::forEachInParallel(missing.size(), jobs, [&](size_t i) {
    if (stop.load() || failed.load()) return;
    try {
      if (runOneCase(missing[i], false, dir, stop, verdicts)) ++written;
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!error) error = std::current_exception();
      failed = true;
    }
  });
  if (error) std::rethrow_exception(error);
  return written.load();
}

std::optional<CaseRun> runCase(const CaseEntry& entry, int curvePoints,
                               const std::atomic<bool>& stop, StabilityVerdicts& verdicts) {
  const tssim::CaseReading reading = tssim::readCase(entry.tsDat);
  tssim::RunWatch watch(reading.values.stepCount, curvePoints);
  tssim::RunOptions options{&watch, &stop, entry.model};
  options.turnovers = verdicts.turnovers();
  CaseRun out{std::make_unique<tssim::RunResult>(tssim::run(reading, options)), {}};
  const tssim::RunResult& result = *out.result;
  if (result.refusal && result.refusal->reason() == tssim::Reason::kCancelled) {
    return std::nullopt;
  }
  CaseRow& row = out.row;
  row.number = entry.number;
  row.status = result.exitStatus();
  if (result.refusal) row.reason = std::string(result.refusal->key());
  // The derived numbers exist once the derivation succeeded: every refusal
  // of the model comes after it.
  if (!result.refusal || result.refusal->stage() == tssim::Stage::kModel) {
    row.derived = result.derived;
  }
  if (result.completed()) row.figures = result.figures;
  if (result.stepsRun > 0) {
    row.record = tssim::recordOf(
        result, watch,
        verdicts.verdictFor(reading.values, result.derived, watch.zoneCellsAtStepOne(), entry.model));
  }
  row.curve = watch.curve();
  if (result.completed()) {
    Pictures& p = row.pictures;
    p.positions = static_cast<uint32_t>(reading.values.nodeCount + 1);
    p.steps = static_cast<uint32_t>(reading.values.stepCount);
    p.stride = static_cast<uint32_t>(watch.curveStride());
    for (int k = 0; k <= tssim::kSnapshotCount; ++k) {
      const std::span<const float> profile =
          k < tssim::kSnapshotCount ? result.snapshot(k) : result.limitProfile();
      p.profiles.insert(p.profiles.end(), profile.begin(), profile.end());
    }
    p.outlet.reserve(watch.curve().size());
    for (const auto& point : watch.curve()) p.outlet.push_back(point.theta);
  }
  return out;
}

std::optional<CaseRow> runOneCase(const CaseEntry& entry, bool wantCurve,
                                  const std::string& keepDir, const std::atomic<bool>& stop,
                                  StabilityVerdicts& verdicts) {
  // Every run is watched for its checks; the few cases of the breakthrough
  // chart keep their outlet curve in the row too.
  std::optional<CaseRun> run = runCase(entry, kPicturePoints, stop, verdicts);
  if (!run) return std::nullopt;
  if (!keepDir.empty()) writeCaseFiles(keepDir, entry, *run->result);
  if (!wantCurve) run->row.curve = {};
  return std::move(run->row);
}

RunnerOutcome runPending(Store& store, int64_t pendingCount, int64_t alreadyDone, int64_t total,
                         const RunnerSettings& settings, const std::atomic<bool>& stop) {
  std::mutex mutex;
  // The pending cases come from the store a page at a time, read by this
  // thread between its commits, so that a study of millions holds a page of
  // them and not the whole list.
  constexpr size_t kPage = 4096;
  std::deque<CaseEntry> queue;
  bool pagesLeft = true;
  int64_t queuedUpTo = 0;           // the last case number read
  std::condition_variable work;     // a case queued, or the end
  std::condition_variable changed;  // a row finished, a page wanted, a worker ended
  // The rows waiting for their commit are held to this many: cases that
  // finish faster than the database takes them (small cases on many
  // cores) wait for room rather than pile up (each row holds its pictures,
  // some kilobytes).
  constexpr size_t kMostWaiting = 1024;
  std::condition_variable room;
  std::vector<CaseRow> finished;  // not yet committed
  std::exception_ptr workerError;
  std::atomic<bool> halt{false};  // a stop, or a failure of ours
  size_t running = 0;
  const auto wantPage = [&] { return pagesLeft && queue.size() < kPage / 2; };
  const auto readPage = [&] {
    std::vector<CaseEntry> page = store.pending(queuedUpTo, kPage);
    const std::lock_guard<std::mutex> lock(mutex);
    pagesLeft = page.size() == kPage;
    if (!page.empty()) queuedUpTo = page.back().number;
    for (CaseEntry& e : page) queue.push_back(std::move(e));
    work.notify_all();
  };
  StabilityVerdicts own(settings.turnovers);
  StabilityVerdicts& verdicts =
      settings.verdicts != nullptr && settings.verdicts->turnovers() == settings.turnovers
          ? *settings.verdicts
          : own;
  const auto worker = [&] {
    for (;;) {
      CaseEntry entry;
      {
        std::unique_lock<std::mutex> lock(mutex);
        work.wait(lock, [&] { return !queue.empty() || !pagesLeft || halt.load() || stop.load(); });
        if (halt.load() || stop.load() || queue.empty()) break;
        entry = std::move(queue.front());
        queue.pop_front();
        if (wantPage()) changed.notify_one();
      }
      try {
        std::optional<CaseRow> row =
            runOneCase(entry, settings.curveCases.count(entry.number) > 0,
                       settings.keepFiles ? settings.dir : std::string(), stop, verdicts);
        if (!row) break;
        std::unique_lock<std::mutex> lock(mutex);
        room.wait(lock,
                  [&] { return finished.size() < kMostWaiting || halt.load() || stop.load(); });
        finished.push_back(std::move(*row));
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!workerError) workerError = std::current_exception();
        halt = true;
        work.notify_all();
        changed.notify_one();
      }
    }
    const std::lock_guard<std::mutex> lock(mutex);
    --running;
    changed.notify_one();
  };

  readPage();
  const size_t threads = std::max<size_t>(
      1, std::min<size_t>(static_cast<size_t>(settings.jobs), static_cast<size_t>(pendingCount)));
  running = threads;
  std::vector<std::thread> pool;
  // The system may give fewer threads than asked for (a process limit):
  // the study then runs on those it gave.
  for (size_t t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      const std::lock_guard<std::mutex> lock(mutex);
      running -= threads - t;
      break;
    }
  }
  RunnerOutcome outcome;
  outcome.threads = static_cast<int64_t>(pool.size());
  if (pool.empty()) {
    throw Failure(Failure::Kind::kSystem, "-j " + std::to_string(settings.jobs) +
                                              ": the system gave no thread to run cases on");
  }
  if (pool.size() < threads && settings.onFewerThreads) settings.onFewerThreads(pool.size());

  const auto group = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(settings.groupSeconds));
  auto nextCommit = std::chrono::steady_clock::now() + group;

  Progress progress(total, alreadyDone, settings.terminal);
  std::exception_ptr storeError;
  for (bool last = false; !last;) {
    std::vector<CaseRow> batch;
    bool page = false, due = false;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait_until(lock, nextCommit, [&] { return running == 0 || wantPage(); });
      // A worker waiting for a case hears a stop.
      if (stop.load()) work.notify_all();
      page = wantPage() && !stop.load();
      last = running == 0;
      due = last || std::chrono::steady_clock::now() >= nextCommit;
      if (due) {
        batch.swap(finished);
        room.notify_all();
      }
    }
    // A batch counts once it is committed (what the caller makes of it
    // after that may fail too, and ends the run the same way).
    try {
      if (page) readPage();
      if (!due) continue;
      nextCommit = std::chrono::steady_clock::now() + group;
      store.commit(batch);
      outcome.finished += static_cast<int64_t>(batch.size());
      for (const CaseRow& r : batch) outcome.refused += r.status != 0 ? 1 : 0;
    } catch (...) {
      storeError = std::current_exception();
      halt = true;
      break;
    }
    progress.update(alreadyDone + outcome.finished, outcome.refused);
  }
  {
    // A worker waiting for room or for a case hears the halt.
    const std::lock_guard<std::mutex> lock(mutex);
    room.notify_all();
    work.notify_all();
  }
  for (std::thread& t : pool) t.join();
  progress.finish();
  outcome.seconds = progress.seconds();
  if (storeError) std::rethrow_exception(storeError);
  if (workerError) std::rethrow_exception(workerError);
  outcome.stopped = outcome.finished < pendingCount;
  return outcome;
}

}  // namespace sweep

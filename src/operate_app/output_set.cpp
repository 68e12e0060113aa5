#include "operate_app/output_set.h"

#include <ctime>
#include <filesystem>

#include "port/directory.h"
#include "port/process.h"
#include "support/study_paths.h"

namespace operate_app {
namespace {

namespace fs = std::filesystem;
using tssim::port::DirectoryLock;
using tssim::port::EntryKind;

constexpr const char* kStaging = ".tssim-operate-";  // a run's own directory's prefix

std::string startedNow() {
  const std::time_t now = std::time(nullptr);
  char text[40] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
  return "process " + std::to_string(tssim::port::processId()) + ", started " + text;
}

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Removes what a killed run left: its own directories of new files (or, once
// exchanged, of the old ones), named `prefix` and six characters. Only while
// the output directory is held, so that none of them is a running one's;
// one whose lock another holds (a run into a directory of a longer name
// beside this one) is left.
void removeLeftovers(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> stale;
  for (const std::string& name :
       tssim::port::namesIn(dir.string()).value_or(std::vector<std::string>{})) {
    if (startsWith(name, prefix) && name.size() == prefix.size() + 6 &&
        tssim::port::entryAt((dir / name).string()) == EntryKind::kDirectory) {
      stale.push_back(dir / name);
    }
  }
  for (const fs::path& p : stale) {
    if (tssim::port::exists((p / OutputSet::kLockName).string())) {
      bool held = false;
      std::string failure;
      const auto lock = DirectoryLock::tryTake(p.string(), OutputSet::kLockName,
                                               DirectoryLock::Kind::kExclusive, held, failure);
      if (!lock) continue;
    }
    tssim::port::removeTree(p.string());
  }
}

std::unique_ptr<DirectoryLock> holdAlone(const std::string& dir, const std::string& words) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool held = false;
    std::string failure;
    std::unique_ptr<DirectoryLock> lock = DirectoryLock::tryTake(
        dir, OutputSet::kLockName, DirectoryLock::Kind::kExclusive, held, failure);
    if (!lock && held) {
      throw OutputRefusal(dir + " is being written by another tssim-operate" +
                          (failure.empty() ? std::string() : " (" + failure + ")"));
    }
    if (!lock) throw std::runtime_error(failure);
    // Taken on a lock file that a finished run's exchange has just moved away:
    // the directory's lock is the new one.
    if (!lock->isAt(dir, OutputSet::kLockName)) continue;
    lock->tell(words);
    return lock;
  }
  throw std::runtime_error(dir + ": its lock file keeps changing");
}

}  // namespace

OutputSet::OutputSet(const std::string& given, bool force) {
  if (auto study = tssim::support::studyOwning(given)) {
    throw OutputRefusal(given + " is a study's (" + *study +
                        "): tssim-operate writes its outputs elsewhere");
  }
  if (tssim::port::exists(given) && !tssim::port::isDirectory(given)) {
    throw OutputRefusal(given + " is not a directory");
  }
  const std::string unmade = tssim::port::makeDirectories(given);
  if (!unmade.empty()) throw std::runtime_error(given + ": " + unmade);
  const std::optional<std::string> resolved = tssim::port::resolvedPath(given);
  if (!resolved) throw std::runtime_error(given + ": its path cannot be resolved");
  const fs::path path(*resolved);
  dir_ = path.string();
  const bool ours = tssim::port::exists((path / kLockName).string()) ||
                    tssim::port::exists((path / "ledger.json").string());
  bool empty = true;
  for (const std::string& name : tssim::port::namesIn(dir_).value_or(std::vector<std::string>{})) {
    if (!startsWith(name, kStaging)) empty = false;
  }
  if (!ours && !empty && !force) {
    throw OutputRefusal(given +
                        " holds files tssim-operate did not write: give a new or empty "
                        "directory, or --force to write among them");
  }
  const std::string words = startedNow();
  lock_ = holdAlone(dir_, words);
  removeLeftovers(path, kStaging);
  const fs::path parent = path.parent_path();
  std::string sibling = path.filename().string();
  sibling.insert(sibling.begin(), '.');
  sibling += kStaging;
  removeLeftovers(parent, sibling);

  std::string failure;
  // Beside the directory only where both are on one file system (not for a
  // directory that is a mount point).
  if ((ours || empty) && tssim::port::onOneFileSystem(dir_, parent.string())) {
    if (auto made = tssim::port::makeFreshDirectory((parent / sibling).string(), failure)) {
      staging_ = *made;
      swap_ = true;
      tssim::port::copyPermissions(dir_, staging_);
      try {
        stagingLock_ = holdAlone(staging_, words);
      } catch (...) {
        tssim::port::removeTree(staging_);
        throw;
      }
    }
  }
  if (!swap_) {
    auto made = tssim::port::makeFreshDirectory((path / kStaging).string(), failure);
    if (!made) throw std::runtime_error(dir_ + ": " + failure);
    staging_ = *made;
  }
}

OutputSet::~OutputSet() {
  if (committed_) return;
  files_.clear();  // each removes its temporary
  stagingLock_.reset();
  tssim::port::removeTree(staging_);
}

void OutputSet::fail(const std::string& name, const tssim::port::WriteResult& r) const {
  const std::string file = (fs::path(dir_) / name).string();
  if (r.sizeLimit) {
    throw std::runtime_error(file +
                             ": the file size limit (ulimit -f) stopped the run; the earlier "
                             "outputs are as they were");
  }
  throw std::runtime_error(file + ": " + r.reason + "; the earlier outputs are as they were");
}

void OutputSet::append(const std::string& name, std::string_view bytes) {
  File* file = nullptr;
  for (File& f : files_) {
    if (f.name == name) file = &f;
  }
  if (!file) {
    tssim::port::WriteResult failure;
    auto opened = tssim::port::ReplacingFile::open(staging_ + "/" + name, failure);
    if (!opened) fail(name, failure);
    files_.push_back({name, std::move(opened)});
    names_.push_back(name);
    file = &files_.back();
  }
  file->file->append(bytes);
  if (!file->file->ok()) fail(name, file->file->flush());
}

void OutputSet::commit() {
  // Every file whole on the disk before anything is replaced.
  for (File& f : files_) {
    const tssim::port::WriteResult r = f.file->flush();
    if (!r.ok()) fail(f.name, r);
  }
  for (File& f : files_) {
    const tssim::port::WriteResult r = f.file->commit();
    if (!r.ok()) fail(f.name, r);
  }
  if (swap_) {
    // The directory's other files go with the set: linked into the new
    // directory (a subdirectory cannot be, and makes the run rename).
    const std::optional<std::vector<std::string>> names = tssim::port::namesIn(dir_);
    bool carried = names.has_value();
    for (const std::string& name : names.value_or(std::vector<std::string>{})) {
      if (name == kLockName || startsWith(name, kStaging)) continue;
      bool ofSet = false;
      for (const std::string& n : names_) ofSet = ofSet || n == name;
      if (ofSet) continue;
      const std::string from = (fs::path(dir_) / name).string();
      const EntryKind kind = tssim::port::entryAt(from);
      const bool linked = (kind == EntryKind::kLink || kind == EntryKind::kFile) &&
                          tssim::port::linkEntry(from, (fs::path(staging_) / name).string()).empty();
      carried = carried && linked;
    }
    if (carried) {
      const tssim::port::ExchangeResult x = tssim::port::exchangeDirectories(staging_, dir_);
      if (x.done) {
        tssim::port::syncDirectory(fs::path(dir_).parent_path().string());
        committed_ = true;
        lock_ = std::move(stagingLock_);  // the directory's lock file is now this one
        files_.clear();
        tssim::port::removeTree(staging_);  // the earlier set
        return;
      }
      if (!x.unsupported) throw std::runtime_error(dir_ + ": " + x.reason);
    }
  }
  commitInPlace();
}

void OutputSet::commitInPlace() {
  for (const std::string& name : names_) {
    const tssim::port::WriteResult r = tssim::port::moveIntoPlace(
        (fs::path(staging_) / name).string(), (fs::path(dir_) / name).string());
    if (!r.ok()) fail(name, r);
  }
  tssim::port::syncDirectory(dir_);
  committed_ = true;
  files_.clear();
  stagingLock_.reset();
  tssim::port::removeTree(staging_);
}

}  // namespace operate_app

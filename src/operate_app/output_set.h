#pragma once
// A run's outputs as one set in one directory: a later run replaces the
// whole set at once, so that a run that fails or is killed, at any moment,
// leaves the earlier set whole or the new one whole, never a mix.
//
// The directory is held by a lock (operate.lock, taken without waiting: a
// second run into it is refused, naming the first). Each file is written in
// a directory of the run's own beside the output directory, with the lock
// file, a copy of the lock's words and links to any other file of the
// directory; once every file is flushed to the disk, the two directories
// are exchanged in one step and the old one removed. Where the system
// cannot exchange directories (Windows), or the directory holds files of
// another program (--force), the files are renamed into it one after
// another once all are flushed: the set is then whole only once the last
// rename is done. See doc/operation.md.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "port/directory_lock.h"
#include "port/file.h"

namespace operate_app {

// A directory the run may not write into (exit 2).
class OutputRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OutputSet {
 public:
  static constexpr const char* kLockName = "operate.lock";
  // Takes `dir` (made if missing): an empty directory or one tssim-operate
  // wrote (it holds operate.lock or ledger.json); another only with
  // `force`; a study's never. Throws OutputRefusal, or std::runtime_error
  // when the system fails.
  OutputSet(const std::string& dir, bool force);
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Appends to the set's file `name` (begun on its first use). Throws
  // std::runtime_error naming the file at its first failure, with the file
  // size limit's own words where that was the cause.
  void append(const std::string& name, std::string_view bytes);
  // Flushes every file to the disk, then puts the set in place.
  void commit();
  // The files, in the order they were begun.
  const std::vector<std::string>& names() const { return names_; }
  const std::string& dir() const { return dir_; }

 private:
  struct File {
    std::string name;
    std::unique_ptr<tssim::port::ReplacingFile> file;
  };
  [[noreturn]] void fail(const std::string& name, const tssim::port::WriteResult& r) const;
  void commitInPlace();

  std::string dir_;      // the output directory, its links resolved
  std::string staging_;  // the run's own directory of new files
  bool swap_ = false;    // staging_ is beside dir_, to be exchanged with it
  bool committed_ = false;
  std::unique_ptr<tssim::port::DirectoryLock> lock_, stagingLock_;
  std::vector<std::string> names_;
  std::vector<File> files_;
};

}  // namespace operate_app

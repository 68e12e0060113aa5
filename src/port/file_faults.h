#pragma once
// Every file operation of the port (and SQLite's, through the study store's
// file system, study/store/port_vfs.h) asks here first whether it is to
// fail: a test that must see what a failure at any one of them leaves
// (the Nth write, flush, rename...) gives a FileFaults that says so. Nothing
// fails unless a test asks.

#include <cstdint>
#include <string_view>

namespace tssim::port {

enum class FileOperation : uint8_t { kOpen, kWrite, kFlush, kRename, kLock };

class FileFaults {
 public:
  virtual ~FileFaults() = default;
  // The error (an errno value) that `operation` on `path` is to fail with,
  // or 0 to do it. Called from any thread.
  virtual int before(FileOperation operation, std::string_view path) = 0;
};

// The faults of this process for as long as it lives (one at a time; a
// test's, never a program's).
class ScopedFileFaults {
 public:
  explicit ScopedFileFaults(FileFaults& faults);
  ~ScopedFileFaults();
  ScopedFileFaults(const ScopedFileFaults&) = delete;
  ScopedFileFaults& operator=(const ScopedFileFaults&) = delete;
};

// The error `operation` is to fail with, 0 to do it (the port's files ask).
int fileFault(FileOperation operation, std::string_view path = {});

}  // namespace tssim::port

#include "port/file_faults.h"

#include <atomic>

namespace tssim::port {
namespace {

// The one seam a test sets: null in every program.
std::atomic<FileFaults*> current{nullptr};

}  // namespace

ScopedFileFaults::ScopedFileFaults(FileFaults& faults) {
  current.store(&faults);
}
ScopedFileFaults::~ScopedFileFaults() {
  current.store(nullptr);
}

int fileFault(FileOperation operation, std::string_view path) {
  FileFaults* faults = current.load(std::memory_order_acquire);
  return faults == nullptr ? 0 : faults->before(operation, path);
}

}  // namespace tssim::port

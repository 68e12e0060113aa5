#include "sweep/commands/study_lock.h"

#include "study/store/store.h"
#include "sweep/commands/tell.h"

namespace sweep {

StudyLock holdStudy(const std::string& dir, tssim::port::DirectoryLock::Kind kind) {
  std::string failure;
  StudyLock lock = tssim::port::DirectoryLock::take(
      dir, "sweep.lock", kind,
      [&] { tell(dir + " is in use by another tssim-sweep: waiting for it (Ctrl-C to stop)"); },
      failure);
  if (!lock) throw StoreError(failure);
  return lock;
}

}  // namespace sweep

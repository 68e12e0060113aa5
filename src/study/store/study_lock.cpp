/*
 * Turns a directory lock that could not be taken into a StoreError, so a returned StudyLock is one
 * that is held.
 */
#include "study/store/study_lock.h"

#include "study/store/store.h"

namespace sweep {

// An empty `lock` means refusal, with `failure` holding the reason.
StudyLock holdStudy(const std::string& dir, tssim::port::DirectoryLock::Kind kind,
                    const std::function<void()>& whileWaiting) {
  std::string failure;
  StudyLock lock = tssim::port::DirectoryLock::take(dir, "sweep.lock", kind, whileWaiting, failure);
  if (!lock) throw StoreError(failure);
  return lock;
}

}  // namespace sweep

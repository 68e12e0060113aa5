/*
 * Takes a study directory's lock, shared for readers or exclusive for writers, with one message
 * for the user should another process hold it.
 */
#include "sweep/commands/study_lock.h"

#include "sweep/commands/tell.h"

namespace sweep {
namespace {

StudyLock holdTelling(const std::string& dir, tssim::port::DirectoryLock::Kind kind) {
  return holdStudy(dir, kind, [&] {
    tell(dir + " is in use by another tssim-sweep: waiting for it (Ctrl-C to stop)");
  });
}

}  // namespace

StudyLock holdToRead(const std::string& dir) {
  return holdTelling(dir, tssim::port::DirectoryLock::Kind::kShared);
}
// Export takes this too, though it opens the store read-only, because it writes output files.
StudyLock holdToWrite(const std::string& dir) {
  return holdTelling(dir, tssim::port::DirectoryLock::Kind::kExclusive);
}

}  // namespace sweep

/*
 * Turns the kind of a failure into a command's exit status, and a port's failed write into a
 * thrown WriteFailure naming the path.
 */
#include "study/study/failure.h"

#include "port/file.h"

namespace sweep {

int Failure::exitStatus() const {
  switch (kind_) {
    case Kind::kStudy:
    case Kind::kCondition:
      return 2;
    case Kind::kStopped:
      return 130;
    default:
      return 1;
  }
}

void throwIfFailed(const tssim::port::WriteResult& result, const std::string& path) {
  if (!result.ok()) throw WriteFailure(path + ": " + result.reason);
}

}  // namespace sweep

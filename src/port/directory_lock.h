#pragma once
// A lock on a directory between the processes that use it: many readers at
// once, or one writer. It lives in a lock file in the directory, is held
// until the lock is destroyed, and is let go by the system when the process
// ends however it ends: a killed process leaves no lock behind.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tssim::port {

class DirectoryLock {
 public:
  enum class Kind { kShared, kExclusive };
  // Takes the lock of `dir` in its file `name` (made where missing, never
  // through a link planted there). Where another process holds it against
  // `kind`, calls `waiting` once and waits for it. Null with the reason in
  // `failure` when the wait was interrupted (a stop request) or the lock
  // file cannot be had; a directory one may only read, whose lock file
  // does not exist and cannot be made, is read without a lock (a lock that
  // holds nothing is returned).
  static std::unique_ptr<DirectoryLock> take(const std::string& dir, const std::string& name,
                                             Kind kind, const std::function<void()>& waiting,
                                             std::string& failure);
  // The lock taken only where no other process holds it: null otherwise,
  // with `held` set when another holds it (its words, from tell(), in
  // `failure`), or the reason the lock file cannot be had.
  static std::unique_ptr<DirectoryLock> tryTake(const std::string& dir, const std::string& name,
                                                Kind kind, bool& held, std::string& failure);
  // Writes `words` in the lock file (who holds it), for another process
  // that finds it held.
  void tell(const std::string& words);
  // Whether the lock file now at dir/name is the one this lock holds (a
  // directory replaced whole while the lock was awaited holds another).
  bool isAt(const std::string& dir, const std::string& name) const;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  explicit DirectoryLock(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;  // the lock file's descriptor or handle; -1 for none
};

}  // namespace tssim::port

/*
 * Locks a directory by taking an advisory flock on a file inside it. The open descriptor is kept
 * in handle_, and the lock lasts until the destructor closes it. take() waits for another holder,
 * while tryTake() returns at once with whatever words the holder left through tell(). A handle_ of
 * -1 is a shared lock with no file behind it: tell() then does nothing and isAt() is false.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "port/directory_lock.h"
#include "port/file_faults.h"

namespace tssim::port {

std::unique_ptr<DirectoryLock> DirectoryLock::take(const std::string& dir, const std::string& name,
                                                   Kind kind, const std::function<void()>& waiting,
                                                   std::string& failure) {
  const std::string path = dir + "/" + name;
  int fd = -1;
  // An injected error goes into errno, so an injected EACCES takes the read-only retry below just
  // as a real one would.
  if (const int e = fileFault(FileOperation::kOpen, path)) {
    errno = e;
  } else {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // The file is missing and cannot be made here, so a shared taker goes on without one; an
    // exclusive taker gets the failure.
    if (fd < 0 && errno == ENOENT && kind == Kind::kShared) {
      return std::unique_ptr<DirectoryLock>(new DirectoryLock(-1));
    }
  }
  if (fd < 0) {
    failure = path + ": " + std::strerror(errno);
    return nullptr;
  }
  const int operation = kind == Kind::kShared ? LOCK_SH : LOCK_EX;
  if (const int e = fileFault(FileOperation::kLock, path)) {
    failure = path + ": " + std::strerror(e);
    ::close(fd);
    return nullptr;
  }
  // Tried without blocking first, so that waiting() is called only when another holder is really
  // in the way.
  if (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      failure = path + ": " + std::strerror(errno);
      ::close(fd);
      return nullptr;
    }
    if (waiting) waiting();
    // A stop request (a signal) ends the wait.
    if (::flock(fd, operation) != 0) {
      failure = errno == EINTR ? "stopped while waiting for " + dir
                               : path + ": " + std::strerror(errno);
      ::close(fd);
      return nullptr;
    }
  }
  return std::unique_ptr<DirectoryLock>(new DirectoryLock(fd));
}

std::unique_ptr<DirectoryLock> DirectoryLock::tryTake(const std::string& dir,
                                                      const std::string& name, Kind kind,
                                                      bool& held, std::string& failure) {
  held = false;
  const std::string path = dir + "/" + name;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    failure = path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (::flock(fd, (kind == Kind::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    held = errno == EWOULDBLOCK;
    failure = held ? std::string() : path + ": " + std::strerror(errno);
    if (held) {
      char words[512];
      const ssize_t n = ::pread(fd, words, sizeof words, 0);
      // With held true, failure carries the holder's words (at most 512 bytes) and not an error;
      // it stays empty if none were read.
      if (n > 0) failure.assign(words, static_cast<size_t>(n));
    }
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<DirectoryLock>(new DirectoryLock(fd));
}

void DirectoryLock::tell(const std::string& words) {
  if (handle_ < 0) return;
  const int fd = static_cast<int>(handle_);
  // Emptied first, or "ab" written over "wxyz" would read "abyz". On a descriptor take() opened
  // read-only this fails and nothing is written.
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t n = ::pwrite(fd, words.data(), words.size(), 0);
  }
}

bool DirectoryLock::isAt(const std::string& dir, const std::string& name) const {
  struct stat held {}, there {};
  if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &held) != 0) return false;
  // lstat does not follow a link, so a link put at the name never passes for the locked file.
  if (::lstat((dir + "/" + name).c_str(), &there) != 0) return false;
  return held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

DirectoryLock::~DirectoryLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace tssim::port

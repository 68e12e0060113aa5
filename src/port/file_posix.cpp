/*
 * Carries out the port's file operations with POSIX calls. Small wrappers around open, write,
 * fsync and rename ask fileFault() first and report an injected error through errno, like a real
 * one. Errors then travel as errno values: writeAll() returns one, the two writer classes keep
 * their first in error_, and failed() turns it into a WriteResult. A replacement is opened as a
 * temporary, appended to, flushed, closed and renamed, in that order, and its destructor removes
 * whatever was not committed.
 */
#include <fcntl.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "port/file.h"
#include "port/file_faults.h"

namespace tssim::port {
namespace {

// The system's calls, each asking first whether a test fails it
// (file_faults.h).
int openFile(const std::string& path, int flags, mode_t mode = 0) {
  if (const int e = fileFault(FileOperation::kOpen, path)) {
    errno = e;
    return -1;
  }
  return ::open(path.c_str(), flags, mode);
}

ssize_t writeSome(int fd, const char* data, size_t size) {
  // Only the descriptor is known here, so the fault is asked with an empty path; flushFile() does
  // the same.
  if (const int e = fileFault(FileOperation::kWrite)) {
    errno = e;
    return -1;
  }
  return ::write(fd, data, size);
}

int flushFile(int fd) {
  if (const int e = fileFault(FileOperation::kFlush)) {
    errno = e;
    return -1;
  }
  return ::fsync(fd);
}

int renameFile(const std::string& from, const std::string& to) {
  // The fault is told the destination, not the source.
  if (const int e = fileFault(FileOperation::kRename, to)) {
    errno = e;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

class PosixInputFile : public InputFile {
 public:
  explicit PosixInputFile(int fd) : fd_(fd) {}
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  long read(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<long>(n);
      // A signal that arrives before any byte is read is no error, so the read is made again.
      if (errno != EINTR) return -1;
    }
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<InputFile> InputFile::open(const std::string& path) {
  const int fd = openFile(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // A directory opens on this system but cannot be read as a file.
  struct stat st {};
  // Looks at the open descriptor rather than the path, so the file checked is the very one that
  // will be read.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixInputFile>(fd);
}

namespace {

// Writes all of `bytes` to `fd`: 0, or the error.
int writeAll(int fd, std::string_view bytes) {
  // A write may take only part: if 4 of 10 bytes go out, the next turn starts at the remaining 6.
  // A count of 0 becomes EIO, since errno says nothing then and the loop might never end.
  while (!bytes.empty()) {
    const ssize_t n = writeSome(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

WriteResult failed(int error) {
  // EFBIG is what a write past the process's size limit gives once failWritesPastSizeLimit() has
  // been called.
  return {WriteStatus::kWriteFailed, std::strerror(error), error == EFBIG};
}

}  // namespace

WriteResult writeFile(const std::string& path, std::string_view bytes) {
  const int fd = openFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {WriteStatus::kOpenFailed, std::strerror(errno)};
  int error = writeAll(fd, bytes);
  // Some file systems report a failed write only at close, so its error counts too, unless an
  // earlier one is already known.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return {};
  return failed(error);
}

std::unique_ptr<AppendingFile> AppendingFile::open(const std::string& path, WriteResult& failure) {
  const int fd = openFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    failure = {WriteStatus::kOpenFailed, std::strerror(errno)};
    return nullptr;
  }
  return std::unique_ptr<AppendingFile>(new AppendingFile(fd));
}

AppendingFile::~AppendingFile() {
  if (fd_ >= 0) ::close(fd_);
}

void AppendingFile::append(std::string_view bytes) {
  // Nothing is written after a first failure, so the file never has a gap with later bytes behind
  // it. An append after close() is dropped silently.
  if (error_ == 0 && fd_ >= 0) error_ = writeAll(fd_, bytes);
}

WriteResult AppendingFile::close() {
  if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0) error_ = errno;
  // Cleared even when close failed, so the destructor does not close a descriptor number that may
  // since belong to another file. A second close() repeats the first result.
  fd_ = -1;
  if (error_ == 0) return {};
  return failed(error_);
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temporary_.c_str());
}

void ReplacingFile::append(std::string_view bytes) {
  // An append of any bytes after flush() meets a descriptor of -1; the resulting error is kept,
  // and commit() then refuses to rename.
  if (error_ == 0) error_ = writeAll(fd_, bytes);
}

// A length of 0 means up to the end of the file. The result is ignored because flush() still makes
// the fsync that counts.
void ReplacingFile::startFlush() {
#ifdef SYNC_FILE_RANGE_WRITE
  // Writes the dirty pages out without waiting, and without the journal's
  // commit that an fsync would make each time.
  if (error_ == 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

WriteResult ReplacingFile::flush() {
  if (fd_ >= 0) {
    // After a failed append the fsync is skipped, as the temporary will not be used. Calling
    // flush() again only repeats the result, which lets commit() call it whether or not the caller
    // did.
    if (error_ == 0 && flushFile(fd_) != 0) error_ = errno;
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
  }
  return error_ != 0 ? failed(error_) : WriteResult{};
}

WriteResult ReplacingFile::commit() {
  int error = flush().ok() ? 0 : error_;
  // Renamed only after the bytes are on disk; otherwise a crash could leave the path naming an
  // incomplete file. A failure here is returned but not kept in error_, so ok() does not show it.
  if (error == 0 && renameFile(temporary_, path_) != 0) error = errno;
  if (error != 0) return failed(error);  // the destructor removes the temporary
  committed_ = true;
  // The rename itself lasts once the directory is on disk.
  const size_t slash = path_.find_last_of('/');
  // The directory part: "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
  syncDirectory(slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash));
  return {};
}

std::unique_ptr<ReplacingFile> ReplacingFile::open(const std::string& path, WriteResult& failure) {
  // Kept beside the target, because a rename cannot cross file systems.
  std::string temporary = path + ".part";
  // A temporary left by a process that was killed is removed first (if it is
  // a link, the link itself); O_EXCL and O_NOFOLLOW then make sure the bytes
  // go to a new file of our own, not wherever a link points.
  ::unlink(temporary.c_str());
  const int fd = openFile(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    failure = {WriteStatus::kOpenFailed, std::strerror(errno)};
    return nullptr;
  }
  return std::unique_ptr<ReplacingFile>(new ReplacingFile(path, std::move(temporary), fd));
}

WriteResult moveIntoPlace(const std::string& from, const std::string& to) {
  const int fd = openFile(from, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {WriteStatus::kOpenFailed, std::strerror(errno)};
  // The error is taken before close(), which could overwrite errno.
  int error = flushFile(fd) != 0 ? errno : 0;
  ::close(fd);
  if (error == 0 && renameFile(from, to) != 0) error = errno;
  if (error != 0) return failed(error);
  return {};
}

WriteResult renameDirectory(const std::string& from, const std::string& to) {
  if (renameFile(from, to) != 0) return failed(errno);
  return {};
}

WriteResult writeOutput(const std::string& path, std::string_view bytes) {
  // What the path names, a link followed (/dev/stdout is one): a device or
  // a FIFO is written through; a link to a file is replaced, not followed.
  struct stat st {};
  // When stat fails, as for a new path or a dangling link, the output is made by replaceFile().
  if (::stat(path.c_str(), &st) == 0 &&
      (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    const int fd = openFile(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return {WriteStatus::kOpenFailed, std::strerror(errno)};
    int error = writeAll(fd, bytes);
    if (::close(fd) != 0 && error == 0) error = errno;
    return error == 0 ? WriteResult{} : failed(error);
  }
  return replaceFile(path, bytes);
}

ExchangeResult exchangeDirectories(const std::string& a, const std::string& b) {
  ExchangeResult r;
  // An injected error leaves unsupported false, so it reads as a plain failure.
  if (const int e = fileFault(FileOperation::kRename, b)) {
    r.reason = std::strerror(e);
    return r;
  }
#if defined(SYS_renameat2)
  constexpr unsigned kExchange = 1u << 1;  // RENAME_EXCHANGE
  if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), kExchange) == 0) {
    r.done = true;
    return r;
  }
  // These errors mean the exchange is not possible here: a kernel or file system without it, two
  // file systems, or a directory in use such as a mount point. Others, such as ENOENT, are
  // ordinary failures.
  r.unsupported = errno == EINVAL || errno == ENOSYS || errno == EXDEV || errno == EBUSY;
  r.reason = std::strerror(errno);
#else
  r.unsupported = true;
  r.reason = "this system cannot exchange two directories";
#endif
  return r;
}

// By default SIGXFSZ ends the process; ignored, it lets write() return EFBIG. The setting holds
// for the whole process.
void failWritesPastSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

bool onOneFileSystem(const std::string& a, const std::string& b) {
  struct stat x {}, y {};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev;
}

void syncDirectory(const std::string& dir) {
  // Asks no fault and reports no failure: by now the rename has been done, and commit() still
  // returns success.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::optional<std::string> makeFreshDirectory(const std::string& prefix, std::string& failure) {
  std::string pattern = prefix + "XXXXXX";
  // mkdtemp writes the unique characters over the X's in place, so pattern then holds the path
  // made.
  if (::mkdtemp(pattern.data()) == nullptr) {
    failure = std::strerror(errno);
    return std::nullopt;
  }
  return pattern;
}

// Blocks below 16 MiB then come from the heap instead of mappings of their own, and free memory at
// its top is given back only beyond 512 MiB.
void keepFreedMemory() {
#ifdef M_MMAP_THRESHOLD
  ::mallopt(M_MMAP_THRESHOLD, 16 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

bool isTerminal(Stream stream) {
  return ::isatty(stream == Stream::kStandardOutput ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

}  // namespace tssim::port

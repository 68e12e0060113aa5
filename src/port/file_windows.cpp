// Files on Windows, always in binary mode: text mode would turn the CR LF
// that the program writes itself into CR CR LF.

#include <fcntl.h>
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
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
int openFile(const std::string& path, int flags, int mode = 0) {
  if (const int e = fileFault(FileOperation::kOpen, path)) {
    errno = e;
    return -1;
  }
  return _open(path.c_str(), flags, mode);
}

int writeSome(int fd, const char* data, unsigned size) {
  if (const int e = fileFault(FileOperation::kWrite)) {
    errno = e;
    return -1;
  }
  return _write(fd, data, size);
}

int flushFile(int fd) {
  if (const int e = fileFault(FileOperation::kFlush)) {
    errno = e;
    return -1;
  }
  return _commit(fd);
}

// MoveFileExA, or false when a test fails it.
bool renameFile(const std::string& from, const std::string& to, DWORD flags) {
  if (fileFault(FileOperation::kRename, to) != 0) return false;
  return MoveFileExA(from.c_str(), to.c_str(), flags) != 0;
}

class WindowsInputFile : public InputFile {
 public:
  explicit WindowsInputFile(int fd) : fd_(fd) {}
  ~WindowsInputFile() override { _close(fd_); }
  WindowsInputFile(const WindowsInputFile&) = delete;
  WindowsInputFile& operator=(const WindowsInputFile&) = delete;

  long read(char* buffer, size_t size) override {
    const unsigned chunk = size > 1u << 30 ? 1u << 30 : static_cast<unsigned>(size);
    return _read(fd_, buffer, chunk);
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<InputFile> InputFile::open(const std::string& path) {
  // A directory is not a case file (it does not open with _open anyway).
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return nullptr;
  }
  const int fd = openFile(path, _O_RDONLY | _O_BINARY);
  if (fd < 0) return nullptr;
  return std::make_unique<WindowsInputFile>(fd);
}

namespace {

// Writes all of `bytes` to `fd`: 0, or the error.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const unsigned chunk = bytes.size() > 1u << 30 ? 1u << 30 : static_cast<unsigned>(bytes.size());
    const int n = writeSome(fd, bytes.data(), chunk);
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

WriteResult failed(int error) {
  return {WriteStatus::kWriteFailed, std::strerror(error)};
}

}  // namespace

WriteResult writeFile(const std::string& path, std::string_view bytes) {
  const int fd =
      openFile(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return {WriteStatus::kOpenFailed, std::strerror(errno)};
  int error = writeAll(fd, bytes);
  if (_close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return {};
  return failed(error);
}

std::unique_ptr<AppendingFile> AppendingFile::open(const std::string& path, WriteResult& failure) {
  const int fd =
      openFile(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    failure = {WriteStatus::kOpenFailed, std::strerror(errno)};
    return nullptr;
  }
  return std::unique_ptr<AppendingFile>(new AppendingFile(fd));
}

AppendingFile::~AppendingFile() {
  if (fd_ >= 0) _close(fd_);
}

void AppendingFile::append(std::string_view bytes) {
  if (error_ == 0 && fd_ >= 0) error_ = writeAll(fd_, bytes);
}

WriteResult AppendingFile::close() {
  if (fd_ >= 0 && _close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0) return {};
  return failed(error_);
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) _close(fd_);
  if (!committed_) _unlink(temporary_.c_str());
}

void ReplacingFile::append(std::string_view bytes) {
  if (error_ == 0) error_ = writeAll(fd_, bytes);
}

// Windows writes the pages out in its own time; commit() waits for them.
void ReplacingFile::startFlush() {}

WriteResult ReplacingFile::flush() {
  if (fd_ >= 0) {
    if (error_ == 0 && flushFile(fd_) != 0) error_ = errno;
    if (_close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
  }
  return error_ != 0 ? failed(error_) : WriteResult{};
}

WriteResult ReplacingFile::commit() {
  int error = flush().ok() ? 0 : error_;
  // A rename with MOVEFILE_WRITE_THROUGH has lasted when it returns.
  if (error == 0 &&
      !renameFile(temporary_, path_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = EACCES;
  }
  if (error != 0) return failed(error);  // the destructor removes the temporary
  committed_ = true;
  return {};
}

std::unique_ptr<ReplacingFile> ReplacingFile::open(const std::string& path, WriteResult& failure) {
  std::string temporary = path + ".part";
  // A temporary left by a process that was killed goes first; _O_EXCL then
  // makes the bytes go to a new file of our own.
  _unlink(temporary.c_str());
  const int fd =
      openFile(temporary, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    failure = {WriteStatus::kOpenFailed, std::strerror(errno)};
    return nullptr;
  }
  return std::unique_ptr<ReplacingFile>(new ReplacingFile(path, std::move(temporary), fd));
}

WriteResult moveIntoPlace(const std::string& from, const std::string& to) {
  const int fd = openFile(from, _O_RDWR | _O_BINARY);
  if (fd < 0) return {WriteStatus::kOpenFailed, std::strerror(errno)};
  int error = flushFile(fd) != 0 ? errno : 0;
  _close(fd);
  if (error == 0 &&
      !renameFile(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = EACCES;
  }
  if (error != 0) return failed(error);
  return {};
}

WriteResult renameDirectory(const std::string& from, const std::string& to) {
  if (!renameFile(from, to, MOVEFILE_WRITE_THROUGH)) return failed(EACCES);
  return {};
}

// A rename with MOVEFILE_WRITE_THROUGH has lasted when it returns.
void syncDirectory(const std::string&) {}

WriteResult writeOutput(const std::string& path, std::string_view bytes) {
  // A device (NUL, CON) is written through; files are replaced.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  HANDLE h = attributes == INVALID_FILE_ATTRIBUTES
                 ? INVALID_HANDLE_VALUE
                 : CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    const bool device = GetFileType(h) != FILE_TYPE_DISK;
    if (device) {
      DWORD n = 0;
      const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
                      n == bytes.size();
      CloseHandle(h);
      return ok ? WriteResult{} : WriteResult{WriteStatus::kWriteFailed, "cannot write"};
    }
    CloseHandle(h);
  }
  return replaceFile(path, bytes);
}

// A directory with an open file in it (its lock) cannot be renamed here.
ExchangeResult exchangeDirectories(const std::string&, const std::string&) {
  ExchangeResult r;
  r.unsupported = true;
  r.reason = "this system cannot exchange two directories";
  return r;
}

void failWritesPastSizeLimit() {}

bool onOneFileSystem(const std::string& a, const std::string& b) {
  char va[MAX_PATH + 1] = {}, vb[MAX_PATH + 1] = {};
  return GetVolumePathNameA(a.c_str(), va, sizeof va) &&
         GetVolumePathNameA(b.c_str(), vb, sizeof vb) && std::string(va) == std::string(vb);
}

std::optional<std::string> makeFreshDirectory(const std::string& prefix, std::string& failure) {
  // A name from the process and a counter, made with _mkdir, which fails
  // where the name is taken: tried again with the next.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = prefix + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(counter++);
    if (_mkdir(path.c_str()) == 0) return path;
    if (errno != EEXIST) break;
  }
  failure = std::strerror(errno);
  return std::nullopt;
}

void keepFreedMemory() {}

bool isTerminal(Stream stream) {
  DWORD mode = 0;
  HANDLE handle =
      GetStdHandle(stream == Stream::kStandardOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace tssim::port

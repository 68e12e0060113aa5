#include <windows.h>

#include <cstring>

#include "port/directory_lock.h"
#include "port/file_faults.h"

namespace tssim::port {
namespace {

std::string lastError() {
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 GetLastError(), 0, text, sizeof text, nullptr);
  std::string out(text);
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n')) out.pop_back();
  return out;
}

// The byte locked: far beyond the words tell() writes, which the holder's
// lock would otherwise keep others from reading (a lock on Windows keeps
// its bytes from every other handle), and within what any file system's
// files may reach.
constexpr DWORD kLockedOffset = 1u << 30;

// The lock file, made if it is not there, open for reading and writing.
HANDLE openForLocking(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Locks the byte at kLockedOffset; on failure GetLastError() says why.
bool lockByte(HANDLE file, DWORD flags) {
  OVERLAPPED at = {};
  at.Offset = kLockedOffset;
  return LockFileEx(file, flags, 0, 1, 0, &at) != 0;
}

}  // namespace

std::unique_ptr<DirectoryLock> DirectoryLock::take(const std::string& dir, const std::string& name,
                                                   Kind kind, const std::function<void()>& waiting,
                                                   std::string& failure) {
  const std::string path = dir + "\\" + name;
  // The fault seam asked first, as the other systems' lock does: its open,
  // then its lock.
  if (const int e = fileFault(FileOperation::kOpen, path)) {
    failure = path + ": " + std::strerror(e);
    return nullptr;
  }
  HANDLE file = openForLocking(path);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && kind == Kind::kShared) {
      return std::unique_ptr<DirectoryLock>(new DirectoryLock(-1));
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    failure = path + ": " + lastError();
    return nullptr;
  }
  if (const int e = fileFault(FileOperation::kLock, path)) {
    failure = path + ": " + std::strerror(e);
    CloseHandle(file);
    return nullptr;
  }
  const DWORD flags = kind == Kind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (!lockByte(file, flags | LOCKFILE_FAIL_IMMEDIATELY)) {
    if (waiting) waiting();
    if (!lockByte(file, flags)) {
      failure = path + ": " + lastError();
      CloseHandle(file);
      return nullptr;
    }
  }
  return std::unique_ptr<DirectoryLock>(new DirectoryLock(reinterpret_cast<intptr_t>(file)));
}

std::unique_ptr<DirectoryLock> DirectoryLock::tryTake(const std::string& dir,
                                                      const std::string& name, Kind kind,
                                                      bool& held, std::string& failure) {
  held = false;
  const std::string path = dir + "\\" + name;
  HANDLE file = openForLocking(path);
  if (file == INVALID_HANDLE_VALUE) {
    failure = path + ": " + lastError();
    return nullptr;
  }
  const DWORD flags = kind == Kind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (!lockByte(file, flags | LOCKFILE_FAIL_IMMEDIATELY)) {
    held = GetLastError() == ERROR_LOCK_VIOLATION;
    failure = held ? std::string() : path + ": " + lastError();
    if (held) {
      char words[512];
      DWORD n = 0;
      if (ReadFile(file, words, sizeof words, &n, nullptr) && n > 0) failure.assign(words, n);
    }
    CloseHandle(file);
    return nullptr;
  }
  return std::unique_ptr<DirectoryLock>(new DirectoryLock(reinterpret_cast<intptr_t>(file)));
}

void DirectoryLock::tell(const std::string& words) {
  if (handle_ == -1) return;
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return;
  DWORD n = 0;
  WriteFile(file, words.data(), static_cast<DWORD>(words.size()), &n, nullptr);
}

// A directory with an open file in it is not renamed on this system, so the
// lock file stays where it was taken.
bool DirectoryLock::isAt(const std::string&, const std::string&) const { return handle_ != -1; }

DirectoryLock::~DirectoryLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace tssim::port

#pragma once
// What the library and the programs need of the operating system: reading a
// file, writing one, replacing one safely (all in binary mode), and whether a
// standard stream is a terminal. One implementation per platform.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tssim::port {

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `size` bytes into `buffer`: the count read, 0 at the end of
  // the file, -1 on an error.
  virtual long read(char* buffer, size_t size) = 0;

  // Opens `path` for reading; null when it cannot be opened or is not a
  // file that can be read (a directory).
  static std::unique_ptr<InputFile> open(const std::string& path);
};

enum class WriteStatus { kDone, kOpenFailed, kWriteFailed };

struct WriteResult {
  WriteStatus status = WriteStatus::kDone;
  std::string reason;  // the system's reason when it failed
  bool sizeLimit = false;  // a file size limit (ulimit -f) was reached
  bool ok() const { return status == WriteStatus::kDone; }
};

// Creates `path` (or empties it) and writes `bytes`; every step, the close
// included, checked.
WriteResult writeFile(const std::string& path, std::string_view bytes);

// Replaces `path` by a file holding `bytes`, so that it is either the old
// file or the whole new one, whatever happens: the bytes go to `path`.part,
// created anew (never through a link planted there), are flushed to the
// disk, and the temporary is renamed over `path`; where the platform can,
// the directory is synced too, so that the rename lasts. On a failure the
// temporary is removed and `path` is as it was.
WriteResult replaceFile(const std::string& path, std::string_view bytes);

// An output a user names: a device or a FIFO there, or a link to one
// (/dev/stdout, a pipe), is written through, as it is; anything else is
// replaced as replaceFile does (a link to a file, the link itself).
WriteResult writeOutput(const std::string& path, std::string_view bytes);

// A file that replaces `path` once it is whole, written a part at a time:
// as replaceFile does, the parts go to `path`.part, created anew (never
// through a link planted there), and commit() flushes it to the disk and
// renames it over `path` (syncing the directory where the platform can).
// Until then, and on any failure, `path` is as it was; the temporary is
// removed unless committed. One thread at a time.
class ReplacingFile {
 public:
  // The file opened, or null with the reason in `failure`.
  static std::unique_ptr<ReplacingFile> open(const std::string& path, WriteResult& failure);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Appends `bytes`; the first failure is kept, and returned by commit().
  void append(std::string_view bytes);
  // Whether every append so far was written (flush() gives the failure).
  bool ok() const { return error_ == 0; }
  // Starts writing what was appended to the disk without waiting for it,
  // where the platform can, so that commit() has less to wait for.
  void startFlush();
  // Flushes what was appended to the disk and closes the temporary, without
  // putting it in place: its first failure, or done. commit() after it only
  // renames. (For files that must all be whole before any replaces its old.)
  WriteResult flush();
  WriteResult commit();

 private:
  ReplacingFile(std::string path, std::string temporary, int fd)
      : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd) {}

  std::string path_, temporary_;
  int fd_;  // the temporary's, until committed
  int error_ = 0;
  bool committed_ = false;
};

// A file written from empty a part at a time and closed, never synced to
// the disk: a scratch file this program reads back. One thread at a time.
class AppendingFile {
 public:
  // The file made (or emptied), or null with the reason in `failure`.
  static std::unique_ptr<AppendingFile> open(const std::string& path, WriteResult& failure);
  ~AppendingFile();
  AppendingFile(const AppendingFile&) = delete;
  AppendingFile& operator=(const AppendingFile&) = delete;

  // Appends `bytes`; the first failure is kept, and returned by close().
  void append(std::string_view bytes);
  WriteResult close();

 private:
  explicit AppendingFile(int fd) : fd_(fd) {}
  int fd_;
  int error_ = 0;
};

// Flushes the file `from` to the disk and renames it over `to` (on the same
// file system; a link at `to` is replaced, never followed). The rename
// lasts once `to`'s directory is synced: syncDirectory, once for many.
WriteResult moveIntoPlace(const std::string& from, const std::string& to);

// Renames the directory `from` to `to`, which does not exist (on the same
// file system).
WriteResult renameDirectory(const std::string& from, const std::string& to);

// Syncs a directory's entries to the disk, where the platform can (so that
// the renames into it last); a directory that cannot be opened is left.
void syncDirectory(const std::string& dir);

// Makes a new directory of this process's own beside others (`prefix`
// followed by characters that make its name unique) and gives its path;
// nothing, with the reason in `failure`, when none can be made.
std::optional<std::string> makeFreshDirectory(const std::string& prefix, std::string& failure);

struct ExchangeResult {
  bool done = false;
  bool unsupported = false;  // the platform or file system cannot: nothing was changed
  std::string reason;
};

// Exchanges two directories on one file system at once: each name then
// holds what the other held, and there is no moment when either name is
// missing or holds a mix.
ExchangeResult exchangeDirectories(const std::string& a, const std::string& b);

// Whether two existing paths lie on one file system (so that a rename
// between them can succeed); false when either cannot be looked at.
bool onOneFileSystem(const std::string& a, const std::string& b);

// From now on a write past the process's file size limit fails (reported
// by sizeLimit) rather than ending the process without a word.
void failWritesPastSizeLimit();

// Keeps large blocks on the heap and freed memory there, where the platform
// lets the program choose: a process that draws one picture after another
// then reuses the pages the one before touched.
void keepFreedMemory();

enum class Stream { kStandardOutput, kStandardError };

// Whether `stream` is a terminal (on Windows, a console).
bool isTerminal(Stream stream);

}  // namespace tssim::port

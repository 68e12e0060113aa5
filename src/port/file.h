#pragma once
// What the library needs of the operating system: reading a case file and
// writing a result file, both in binary mode. One implementation per
// platform.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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
};

// Creates `path` (or empties it) and writes `bytes`; every step, the close
// included, checked.
WriteResult writeFile(const std::string& path, std::string_view bytes);

}  // namespace tssim::port

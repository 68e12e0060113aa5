// The file operations made of the others, the same on every system.

#include "port/file.h"

#include <memory>
#include <string>
#include <string_view>

namespace tssim::port {

WriteResult replaceFile(const std::string& path, std::string_view bytes) {
  WriteResult failure;
  const std::unique_ptr<ReplacingFile> file = ReplacingFile::open(path, failure);
  if (!file) return failure;
  file->append(bytes);
  return file->commit();
}

}  // namespace tssim::port

// The file system's directories and names through std::filesystem, which
// every platform the programs build on provides; the error codes taken,
// never thrown.

#include "port/directory.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "port/file_faults.h"

namespace tssim::port {
namespace {

namespace fs = std::filesystem;

// Wraps std::filesystem calls and turns their error codes into plain results. Questions about what
// a path names rest on two lookups, entryAt, which stops at a link, and entryThrough, which
// follows it; both map the status here. The functions that make directories ask fileFault first
// and touch the disk only when it returns zero.
EntryKind kindOf(const fs::file_status& s) {
  switch (s.type()) {
    case fs::file_type::regular:
      return EntryKind::kFile;
    case fs::file_type::directory:
      return EntryKind::kDirectory;
    case fs::file_type::symlink:
      return EntryKind::kLink;
    case fs::file_type::not_found:
    case fs::file_type::none:
      return EntryKind::kNone;
    default:
      return EntryKind::kOther;
  }
}

}  // namespace

EntryKind entryAt(const std::string& path) {
  std::error_code ec;
  const fs::file_status s = fs::symlink_status(path, ec);
  return ec ? EntryKind::kNone : kindOf(s);
}

EntryKind entryThrough(const std::string& path) {
  std::error_code ec;
  const fs::file_status s = fs::status(path, ec);
  return ec ? EntryKind::kNone : kindOf(s);
}

// A link whose target is gone does not exist by this test, though isLink still finds it.
bool exists(const std::string& path) {
  return entryThrough(path) != EntryKind::kNone;
}

bool isDirectory(const std::string& path) {
  return entryThrough(path) == EntryKind::kDirectory;
}

bool isRegularFile(const std::string& path) {
  return entryThrough(path) == EntryKind::kFile;
}

bool isLink(const std::string& path) {
  return entryAt(path) == EntryKind::kLink;
}

std::string makeDirectories(const std::string& dir) {
  if (const int e = fileFault(FileOperation::kOpen, dir)) {
    return std::generic_category().message(e);
  }
  std::error_code ec;
  // The return value is ignored: it is false when the directory was already there, which counts as
  // success here.
  fs::create_directories(dir, ec);
  return ec ? ec.message() : std::string();
}

std::string makeDirectory(const std::string& dir) {
  if (const int e = fileFault(FileOperation::kOpen, dir)) {
    return std::generic_category().message(e);
  }
  std::error_code ec;
  // A directory already there gives false with no error set, so the reason has to be supplied.
  // Without this line the caller would get the empty string that means it was made.
  if (!fs::create_directory(dir, ec) && !ec) return std::generic_category().message(EEXIST);
  return ec ? ec.message() : std::string();
}

bool removeEntry(const std::string& path) {
  std::error_code ec;
  return fs::remove(path, ec);
}

void removeTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::optional<uint64_t> fileSize(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<uint64_t>(size);
}

std::optional<std::vector<std::string>> namesIn(const std::string& dir) {
  std::error_code ec;
  std::vector<std::string> names;
  // A failed step sets `ec` and ends the loop, and the check after it discards the partial list,
  // so a caller never takes some of the names for all of them.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return std::nullopt;
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string absolutePath(const std::string& path) {
  std::error_code ec;
  const fs::path whole = fs::absolute(path, ec);
  // Where the working directory cannot be had, the path is tidied as given and may stay relative.
  // "/a/b/../c" becomes "/a/c" even if b is a link leading elsewhere.
  return (ec ? fs::path(path) : whole).lexically_normal().string();
}

std::optional<std::string> resolvedPath(const std::string& path) {
  std::error_code ec;
  const fs::path whole = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  return whole.string();
}

std::optional<std::string> executablePath() {
  std::error_code ec;
  // This link is Linux's; where there is no such entry the read fails and nothing is returned.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return self.string();
}

std::optional<double> freeBytesAt(const std::string& path) {
  std::error_code ec;
  fs::path at = fs::absolute(path, ec);
  // Climbs to the nearest ancestor that exists: with only /data there, /data/new/run is measured
  // at /data. The path is made absolute first so that a relative one has parents to climb.
  while (!ec && !at.empty() && !fs::exists(at, ec)) {
    // The root is its own parent, so without this test the climb could go on for ever.
    if (at == at.parent_path()) return std::nullopt;
    at = at.parent_path();
  }
  if (ec) return std::nullopt;
  const fs::space_info space = fs::space(at, ec);
  if (ec) return std::nullopt;
  return static_cast<double>(space.available);
}

std::string allowExecution(const std::string& path) {
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
  return ec ? ec.message() : std::string();
}

bool copyPermissions(const std::string& from, const std::string& to) {
  std::error_code ec;
  const fs::file_status s = fs::status(from, ec);
  if (ec) return false;
  fs::permissions(to, s.permissions(), ec);
  return !ec;
}

std::string linkEntry(const std::string& from, const std::string& to) {
  std::error_code ec;
  // A link is copied with its target text unchanged, so a relative target is then resolved from
  // the new place. An error from this look is overwritten by the call that follows, whose outcome
  // is the one returned.
  if (fs::is_symlink(fs::symlink_status(from, ec))) {
    fs::copy_symlink(from, to, ec);
  } else {
    fs::create_hard_link(from, to, ec);
  }
  return ec ? ec.message() : std::string();
}

}  // namespace tssim::port

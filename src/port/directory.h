#pragma once
// What the library and the programs need of the file system beyond a file's
// bytes (file.h): what a path names, directories made, listed and removed,
// the free space. Failures are values (a reason, nothing, false), never
// exceptions. Making a directory asks the fault seam (file_faults.h) as an
// open does; removing and looking do not.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tssim::port {

enum class EntryKind { kNone, kFile, kDirectory, kLink, kOther };

// What `path` names, a link as a link (never followed); kNone where nothing
// is there or it cannot be looked at.
EntryKind entryAt(const std::string& path);
// What `path` names with links followed (a link to a file is a file).
EntryKind entryThrough(const std::string& path);
bool exists(const std::string& path);  // anything there, through links
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
// A link, itself (lstat).
bool isLink(const std::string& path);

// Makes `dir` and its parents where they are not there: empty, or the
// reason it could not.
std::string makeDirectories(const std::string& dir);
// Makes the one directory `dir`: empty, or the reason (one there already
// is a failure).
std::string makeDirectory(const std::string& dir);

// Removes the file, link (itself) or empty directory `path`: whether
// something was removed.
bool removeEntry(const std::string& path);
// Removes `path` and everything below it (a link itself, never what it
// points at); what cannot be removed stays.
void removeTree(const std::string& path);

// The size of the file `path`, through links; nothing where it cannot tell.
std::optional<uint64_t> fileSize(const std::string& path);
// The names in the directory `dir` (not "." or ".."), sorted; nothing where
// it cannot be listed.
std::optional<std::vector<std::string>> namesIn(const std::string& dir);

// `path` made absolute against the working directory, its "." and ".."
// taken out lexically (nothing looked at but the working directory).
std::string absolutePath(const std::string& path);
// `path` with every link and ".." resolved as far as it exists, the rest
// lexically; nothing where that fails.
std::optional<std::string> resolvedPath(const std::string& path);
// The program's own file, where the platform says.
std::optional<std::string> executablePath();

// The bytes free to this user on the file system of `path`, or of its
// nearest ancestor that exists; nothing where that cannot be told.
std::optional<double> freeBytesAt(const std::string& path);

// Lets everyone execute the file `path` besides what it allowed: empty, or
// the reason.
std::string allowExecution(const std::string& path);
// Gives `to` the permissions `from` has; false where it could not.
bool copyPermissions(const std::string& from, const std::string& to);
// Makes `to` a hard link to the file `from` (a link `from`: a copy of the
// link itself): empty, or the reason.
std::string linkEntry(const std::string& from, const std::string& to);

}  // namespace tssim::port

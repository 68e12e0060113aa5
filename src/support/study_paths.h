#pragma once
// A study directory's own files, which no command writes but the study's
// own: an output path that names one (or the study's directory itself) is
// refused, so that a table or a run's outputs never replace a study.

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "port/directory.h"

namespace tssim::support {

// Whether `dir` is a study's directory: it holds a store or a study's lock.
inline bool isStudyDirectory(const std::filesystem::path& dir) {
  return tssim::port::isDirectory(dir.string()) &&
         (tssim::port::exists((dir / "sweep.db").string()) ||
          tssim::port::exists((dir / "sweep.lock").string()));
}

// The study whose own file or directory `path` is (the last name taken as
// it stands, a link not followed: a link is replaced, not its target), or
// nothing. compare.csv, which compare writes beside a study, is not one.
inline std::optional<std::string> studyOwning(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path given(path);
  fs::path parent = given.parent_path();
  if (parent.empty()) parent = ".";
  const std::optional<std::string> resolved = tssim::port::resolvedPath(parent.string());
  if (!resolved) return std::nullopt;
  const fs::path dir = *resolved;
  const std::string name = given.filename().string();
  if (name.empty() || name == "." || name == "..") {
    const std::optional<std::string> whole = tssim::port::resolvedPath(given.string());
    if (whole && isStudyDirectory(*whole)) return *whole;
    return std::nullopt;
  }
  if (!tssim::port::isLink((dir / name).string()) && isStudyDirectory(dir / name)) {
    return (dir / name).string();
  }
  static constexpr std::array<const char*, 12> kOwn = {
      "sweep.db",    "sweep.db-journal", "sweep.db-wal", "sweep.db-shm",
      "sweep.lock",  "results.csv",      "results.xlsx", "report.html",
      "sizing.csv",  "charts",           "cases",        "slurm"};
  if (isStudyDirectory(dir)) {
    for (const char* own : kOwn) {
      if (name == own) return dir.string();
    }
  }
  // Anywhere inside a study's own directories (its charts, its kept cases,
  // its cluster scripts).
  for (fs::path at = dir; at.has_relative_path(); at = at.parent_path()) {
    const std::string inner = at.filename().string();
    if ((inner == "charts" || inner == "cases" || inner == "slurm") &&
        isStudyDirectory(at.parent_path())) {
      return at.parent_path().string();
    }
  }
  return std::nullopt;
}

}  // namespace tssim::support

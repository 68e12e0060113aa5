// tssim-sweep merge: shards of one study combined into one directory.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "port/directory.h"
#include "sweep/commands/study_lock.h"
#include "sweep/commands/sweep_commands.h"
#include "sweep/commands/tell.h"

namespace sweep {
namespace {

// The numbers from 1 to `count` that `present` (sorted) lacks, as "3, 7,
// 10-12": worked out from the gaps, so that a study's size costs nothing.
std::string missingRanges(const std::map<int64_t, StoredCase>& present, int64_t count) {
  std::string out;
  const auto add = [&](int64_t from, int64_t to) {
    if (from > to) return;
    if (!out.empty()) out += ", ";
    out += std::to_string(from);
    if (to > from) out += "-" + std::to_string(to);
  };
  int64_t next = 1;
  for (const auto& [number, c] : present) {
    add(next, number - 1);
    next = number + 1;
  }
  add(next, count);
  return out;
}

// The shard directories: those named, and every directory in `from`.
std::vector<std::string> shardList(const std::vector<std::string>& named, const std::string& from) {
  std::vector<std::string> out = named;
  if (from.empty()) return out;
  const std::optional<std::vector<std::string>> names = tssim::port::namesIn(from);
  if (!names) throw ReadFailure(from + ": cannot be listed");
  for (const std::string& name : *names) {
    const std::string inside = (std::filesystem::path(from) / name).string();
    if (tssim::port::isDirectory(inside)) out.push_back(inside);
  }
  return out;
}

}  // namespace

int mergeCommand(const std::string& dir, const std::vector<std::string>& named,
                 const std::string& shardsFrom, const Outputs& outputs) {
  try {
    const std::vector<std::string> shards = shardList(named, shardsFrom);
    if (shards.empty() && shardsFrom.empty()) {
      tell("no shard directories to merge");
      return 2;
    }
    std::optional<StudyMeta> study;
    std::map<int64_t, StoredCase> cases;
    for (const std::string& shard : shards) {
      if (!tssim::port::exists((std::filesystem::path(shard) / "sweep.db").string())) {
        tell(shard + " holds no study yet: its cases count as missing");
        continue;
      }
      const StudyLock reading = holdToRead(shard);
      auto store = Store::open(shard, Store::Mode::kReadOnly);
      const std::optional<StudyMeta> meta = store->meta();
      if (!meta) {
        tell(shard + " holds no study yet: its cases count as missing");
        continue;
      }
      if (study &&
          (meta->fingerprint != study->fingerprint || meta->caseCount != study->caseCount)) {
        tell(shard + " holds another study than " + shards.front() + ": not merged");
        return 2;
      }
      if (!study) study = meta;
      for (StoredCase& c : store->finished(true)) cases.emplace(c.entry.number, std::move(c));
    }
    if (!study) {
      tell("none of the shards holds a study");
      return 3;
    }
    if (toldUnmadeDirectory(dir)) return 1;
    StudyMeta merged = *study;
    merged.shard = Shard{};
    merged.madeByMerge = true;
    // Merge replaces what its directory holds, so it writes only where
    // nothing can be lost: a new directory, or one it made of this study.
    const StudyLock writing = holdToWrite(dir);
    auto out = Store::open(dir, Store::Mode::kCreate);
    if (const auto existing = out->meta()) {
      if (!existing->madeByMerge) {
        tell(dir +
             " holds a study that run made there (or that an earlier tssim-sweep merged):"
             " merge into a new directory");
        return 2;
      }
      if (existing->fingerprint != merged.fingerprint) {
        tell(dir + " holds a different study");
        return 2;
      }
    }
    // The merged directory holds the finished cases only, in one
    // transaction; run on it adds and runs the rest.
    out->initialise(
        merged,
        [&](CaseSink& sink) {
          for (const auto& [number, c] : cases) sink.add(c.entry);
        },
        [&](const CaseEntry& e) { return &cases.at(e.number).row; });
    exportResults(dir, merged, *out, outputs);

    const int64_t missing = merged.caseCount - static_cast<int64_t>(cases.size());
    tell(std::to_string(cases.size()) + " of " + std::to_string(merged.caseCount) +
         " cases merged into " + (std::filesystem::path(dir) / "results.csv").string());
    if (missing > 0) {
      tell(std::to_string(missing) + " cases missing: " + missingRanges(cases, merged.caseCount));
      return 3;
    }
    return 0;
  } catch (...) {
    return toldCurrentException();
  }
}

}  // namespace sweep

// tssim-sweep merge: shards of one study combined into one directory.

#include <cstdio>
#include <filesystem>
#include <map>

#include "sweep/sweep_commands.h"

namespace sweep {
namespace {

void tell(const std::string& what) {
  std::fprintf(stderr, "tssim-sweep: %s\n", what.c_str());
}

// "3, 7, 10-12"
std::string ranges(const std::vector<int64_t>& numbers) {
  std::string out;
  for (size_t i = 0; i < numbers.size();) {
    // The run is grown as far as the numbers stay consecutive, and i then jumps past it. For 3, 7,
    // 10, 11, 12 the third pass has i = 2 and j = 4, which gives "10-12". The input has to be
    // ascending.
    size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(numbers[i]);
    if (j > i) out += "-" + std::to_string(numbers[j]);
    i = j + 1;
  }
  return out;
}

}  // namespace

// Returns 0 when the merge holds every case, 1 on a failure, 2 on studies that do not match, 3
// when cases are missing or no shard holds a study.
int mergeCommand(const std::string& dir, const std::vector<std::string>& shards, bool charts) {
  try {
    std::optional<StudyMeta> study;
    std::map<int64_t, StoredCase> cases;
    for (const std::string& shard : shards) {
      // Tested before the open, so a shard without a database is told about and the merge goes on
      // with the others.
      if (!std::filesystem::exists(std::filesystem::path(shard) / "sweep.db")) {
        tell(shard + " holds no study yet: its cases count as missing");
        continue;
      }
      auto store = Store::open(shard, false);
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
      // emplace keeps what is there: a case two shards finished stays as the shard named first has
      // it.
      for (StoredCase& c : store->finished()) cases.emplace(c.entry.number, std::move(c));
    }
    if (!study) {
      tell("none of the shards holds a study");
      return 3;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      tell(dir + ": " + ec.message());
      return 1;
    }
    StudyMeta merged = *study;
    merged.shard = Shard{};
    auto out = Store::open(dir, true);
    // The same study is let through, so a merge can be repeated into its directory once more
    // shards are done. Checked before initialise, which writes.
    if (const auto existing = out->meta();
        existing && existing->fingerprint != merged.fingerprint) {
      tell(dir + " holds a different study");
      return 2;
    }
    std::vector<CaseEntry> entries;
    std::vector<CaseRow> rows;
    std::vector<StoredCase> all;
    // The map runs in case order, so the three lists are ascending and match index by index.
    for (auto& [number, c] : cases) {
      entries.push_back(c.entry);
      rows.push_back(c.row);
      all.push_back(c);
    }
    // The merged directory holds the finished cases only: it is for export.
    out->initialise(merged, entries);
    out->commit(rows);
    exportResults(dir, merged, all, charts);

    std::vector<int64_t> missing;
    // Case numbers start at 1. With a caseCount of 5 and cases 1, 2 and 5 held, "3-4" is told and
    // the status is 3, though the results are already exported.
    for (int64_t k = 1; k <= merged.caseCount; ++k) {
      if (cases.count(k) == 0) missing.push_back(k);
    }
    tell(std::to_string(cases.size()) + " of " + std::to_string(merged.caseCount) +
         " cases merged into " + (std::filesystem::path(dir) / "results.csv").string());
    if (!missing.empty()) {
      tell(std::to_string(missing.size()) + " cases missing: " + ranges(missing));
      return 3;
    }
    return 0;
  } catch (const std::exception& e) {
    tell(e.what());
    return 1;
  }
}

}  // namespace sweep

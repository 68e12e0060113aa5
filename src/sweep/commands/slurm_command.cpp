// tssim-sweep slurm: a job array of shards and a job that merges them once
// the array has ended, whatever became of its tasks.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "port/directory.h"
#include "port/file.h"
#include "port/process.h"
#include "study/run/preflight.h"
#include "study/study/study.h"
#include "sweep/commands/sweep_commands.h"
#include "sweep/operations/operation_commands.h"
#include "sweep/commands/tell.h"

namespace sweep {
namespace {

// A word for the shell, whatever it holds: in single quotes, with each
// single quote closed, escaped and reopened.
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A value for an #SBATCH line: no white space or control character could
// end the line or add an option.
bool plainValue(const std::string& v) {
  for (unsigned char c : v) {
    if (c <= ' ' || c == 0x7F) return false;
  }
  return !v.empty();
}

void writeScript(const std::filesystem::path& path, const std::string& text) {
  // Written beside and renamed over `path`: a link planted there is
  // replaced, never written through (nor its target made executable).
  const tssim::port::WriteResult written = tssim::port::replaceFile(path.string(), text);
  throwIfFailed(written, path.string());
  const std::string refused = tssim::port::allowExecution(path.string());
  if (!refused.empty()) throw WriteFailure(path.string() + ": " + refused);
}

// Runs sbatch with `args` (no shell in between) and returns the job id it
// prints with --parsable, or empty when it failed.
std::string sbatch(const std::vector<std::string>& args) {
  std::vector<std::string> words{"sbatch", "--parsable"};
  words.insert(words.end(), args.begin(), args.end());
  const std::optional<std::string> out = tssim::port::outputOf(words);
  if (!out) return {};
  // "id" or "id;cluster", then a line end.
  return out->substr(0, out->find_first_of(";\n"));
}

}  // namespace

int slurmCommand(const SlurmOptions& o) {
  // A bad study, a contradicting --model or cases that would grow without
  // bound are refused before anything is written, as run refuses them: an
  // array whose every task would end with 2 is no use.
  if (operations::isOperationStudyFile(o.study)) {
    if (const int status = operations::preflightOperationStudy(o.study, o.maxCases);
        status != 0 && !o.allowUnstable) {
      return status;
    }
  } else try {
    Study study = loadStudy(o.study, o.maxCases);
    const ModelChoice choice = settleModel(study, o.model, o.dir + "/shards/0", o.study);
    for (const std::string& line : choice.told) tell(line);
    if (!choice.ok) return 2;
    if (!o.allowUnstable) {
      StabilityVerdicts verdicts(study.turnovers());
      const std::atomic<bool> never{false};
      const std::vector<std::string> problems = preflight(study, Shard{}, o.study, verdicts, never);
      if (!problems.empty()) {
        for (const std::string& p : problems) tell(p);
        return 2;
      }
    }
  } catch (const Failure& f) {
    return toldFailure(f);
  }
  for (const auto& [name, value] : {std::pair{"--partition", o.partition}, {"--time", o.time}}) {
    if (!value.empty() && !plainValue(value)) {
      tell(std::string(name) + " '" + value + "' holds white space or a control character");
      return 2;
    }
  }
  try {
    namespace fs = std::filesystem;
    const std::optional<std::string> program = tssim::port::executablePath();
    if (!program) throw Failure(Failure::Kind::kSystem, "the program's own path cannot be told");
    const fs::path self = *program;
    const fs::path study = tssim::port::absolutePath(o.study);
    const fs::path dir = tssim::port::absolutePath(o.dir);
    const fs::path scripts = dir / "slurm";
    for (const fs::path& made : {scripts, dir / "shards"}) {
      const std::string unmade = tssim::port::makeDirectories(made.string());
      if (!unmade.empty()) throw WriteFailure(made.string() + ": " + unmade);
    }

    std::string header = "#!/bin/bash\n";
    if (!o.partition.empty()) header += "#SBATCH --partition=" + o.partition + "\n";
    if (!o.time.empty()) header += "#SBATCH --time=" + o.time + "\n";

    // Task K runs shard K/N; a task that runs again resumes its shard. scancel
    // sends SIGTERM, which the sweep takes like Ctrl-C: exec makes it the
    // task's own process.
    const std::string array =
        header + "#SBATCH --job-name=tssim-sweep\n#SBATCH --array=0-" +
        std::to_string(o.tasks - 1) + "\n#SBATCH --cpus-per-task=" + std::to_string(o.cpus) +
        "\nset -eu\nexec " + quoted(self.string()) + " run " + quoted(study.string()) + " -o " +
        quoted((dir / "shards").string()) +
        "/\"$SLURM_ARRAY_TASK_ID\" --shard \"$SLURM_ARRAY_TASK_ID/" + std::to_string(o.tasks) +
        "\" -j \"${SLURM_CPUS_PER_TASK:-1}\" --no-charts --max-cases " +
        std::to_string(o.maxCases) + (o.allowUnstable ? " --allow-unstable" : "") +
        (o.model ? " --model " + std::string(tssim::modelKey(*o.model)) : "") + "\n";
    // The merge takes its shards from the directory, not from a command
    // line that a large array would make too long to run.
    const std::string merge = header + "#SBATCH --job-name=tssim-sweep-merge\nset -eu\nexec " +
                              quoted(self.string()) + " merge -o " + quoted(dir.string()) +
                              (o.charts ? "" : " --no-charts") + " --shards-from " +
                              quoted((dir / "shards").string()) + "\n";
    const fs::path arrayPath = scripts / "array.sh";
    const fs::path mergePath = scripts / "merge.sh";
    writeScript(arrayPath, array);
    writeScript(mergePath, merge);

    // The log files go on the command line: a path there needs no care of
    // what an #SBATCH line could make of it.
    const std::string arrayLog = "--output=" + (scripts / "task-%a.out").string();
    const std::string mergeLog = "--output=" + (scripts / "merge.out").string();
    if (!o.submit) {
      std::printf("sbatch --parsable %s %s\n", quoted(arrayLog).c_str(),
                  quoted(arrayPath.string()).c_str());
      std::printf("sbatch --parsable --dependency=afterany:ARRAY_ID %s %s\n",
                  quoted(mergeLog).c_str(), quoted(mergePath.string()).c_str());
      return 0;
    }
    const std::string arrayId = sbatch({arrayLog, arrayPath.string()});
    if (arrayId.empty()) {
      tell("sbatch did not take " + arrayPath.string());
      return 1;
    }
    const std::string mergeId =
        sbatch({"--dependency=afterany:" + arrayId, mergeLog, mergePath.string()});
    if (mergeId.empty()) {
      tell("sbatch did not take " + mergePath.string() + " (the array is job " + arrayId + ")");
      return 1;
    }
    std::printf("%s\n%s\n", arrayId.c_str(), mergeId.c_str());
    return 0;
  } catch (...) {
    return toldCurrentException();
  }
}

}  // namespace sweep

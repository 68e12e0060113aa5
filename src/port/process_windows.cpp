#include <windows.h>

#include "port/process.h"

#include <windows.h>

namespace tssim::port {

// The one program tssim starts is Slurm's sbatch, which runs where Slurm
// does (Linux): a Windows build writes the job scripts and leaves their
// submission to the cluster's own machine.
std::optional<std::string> outputOf(const std::vector<std::string>& words) {
  (void)words;
  return std::nullopt;
}

long processId() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace tssim::port

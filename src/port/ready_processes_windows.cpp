// Windows makes no process from this one's memory (no fork): the jobs run
// here, at go(), without their set-up (which only saves a process time).
#include "port/ready_processes.h"

namespace tssim::port {

ReadyProcesses::ReadyProcesses(size_t count, std::function<void()> shared,
                               std::function<void(size_t)> setUp, std::function<int(size_t)> job)
    : shared_(std::move(shared)),
      setUp_(std::move(setUp)),
      job_(std::move(job)),
      outcome_(count, kFailed),
      told_(count, false),
      going_(count, false) {}

ReadyProcesses::~ReadyProcesses() = default;

void ReadyProcesses::go(size_t i) {
  going_[i] = true;
}

void ReadyProcesses::go() {
  if (went_) return;
  went_ = true;
  runJobsHere();
}

std::vector<int> ReadyProcesses::finish() {
  go();
  return outcome_;
}

int ReadyProcesses::wait(size_t i) {
  return outcome_[i];
}

void ReadyProcesses::reap() {}

}  // namespace tssim::port

// Jobs in processes made ahead of their work: the first process makes the
// others, each tells its outcome before it ends, and however a job ends
// (done, nothing, an exception, a library's exit, a signal) or never
// starts, its outcome is right and no process is left behind.

#include "port/ready_processes.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"

namespace {

using tssim::port::ReadyProcesses;

// No child of this process is left, ended or not.
bool noChildLeft() {
  return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

enum class Ending { kDone, kNothing, kThrows, kExits, kKilled, kSetUpThrows };

TEST(ReadyProcesses, EachJobsOutcomeHoweverItEnds) {
  // Job 0's process is the first, which makes the others: its set-up
  // failing must not take theirs with it.
  const std::vector<std::pair<Ending, int>> jobs = {
      {Ending::kSetUpThrows, ReadyProcesses::kFailed}, {Ending::kDone, ReadyProcesses::kDone},
      {Ending::kNothing, ReadyProcesses::kNothing},    {Ending::kThrows, ReadyProcesses::kFailed},
      {Ending::kExits, ReadyProcesses::kFailed},       {Ending::kKilled, ReadyProcesses::kFailed},
      {Ending::kSetUpThrows, ReadyProcesses::kFailed}, {Ending::kDone, ReadyProcesses::kDone},
  };
  tssim_test::ScratchDir dir;
  // What the shared set-up made, as every job's process sees it.
  std::string shared = "not set up";
  {
    ReadyProcesses processes(
        jobs.size(), [&] { shared = "set up by " + std::to_string(getpid()); },
        [&](size_t i) {
          if (jobs[i].first == Ending::kSetUpThrows) throw std::runtime_error("set-up");
        },
        [&](size_t i) {
          // Where each job ran: a process of its own, never this one.
          std::ofstream(dir.file("pid" + std::to_string(i))) << getpid();
          std::ofstream(dir.file("shared" + std::to_string(i))) << shared;
          switch (jobs[i].first) {
            case Ending::kNothing:
              return ReadyProcesses::kNothing;
            case Ending::kThrows:
              throw std::runtime_error("job");
            case Ending::kExits:
              std::exit(1);  // as PLplot ends a process on an error
            case Ending::kKilled:
              raise(SIGKILL);
              return ReadyProcesses::kDone;
            default:
              return ReadyProcesses::kDone;
          }
        });
    processes.go();
    // Waited for side by side, as the charts are.
    std::vector<int> got(jobs.size(), -1);
    std::vector<std::thread> waiting;
    for (size_t i = 0; i < jobs.size(); ++i) {
      waiting.emplace_back([&, i] { got[i] = processes.wait(i); });
    }
    for (std::thread& t : waiting) t.join();
    std::set<std::string> pids, sharedSeen;
    for (size_t i = 0; i < jobs.size(); ++i) {
      EXPECT_EQ(got[i], jobs[i].second) << "job " << i;
      if (jobs[i].first == Ending::kSetUpThrows) continue;
      pids.insert(dir.read("pid" + std::to_string(i)));
      sharedSeen.insert(dir.read("shared" + std::to_string(i)));
    }
    // Done once, in the first process, before it made the others.
    ASSERT_EQ(sharedSeen.size(), 1u);
    EXPECT_EQ(sharedSeen.begin()->rfind("set up by ", 0), 0u);
    EXPECT_EQ(shared, "not set up");
    EXPECT_EQ(pids.size(), jobs.size() - 2);
    EXPECT_EQ(pids.count(std::to_string(getpid())), 0u);
    EXPECT_EQ(processes.finish(), got);
  }
  EXPECT_TRUE(noChildLeft());
  // Nor any process the first one made: each has ended and been waited for.
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (!dir.exists("pid" + std::to_string(i))) continue;
    const pid_t pid = std::stoi(dir.read("pid" + std::to_string(i)));
    EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "job " << i;
  }
}

// Jobs with nothing to set up, each leaving a file "ran<i>" in `dir`.
ReadyProcesses leavingFiles(size_t count, const tssim_test::ScratchDir& dir) {
  return ReadyProcesses(
      count, [] {}, [](size_t) {},
      [&dir](size_t i) {
        std::ofstream(dir.file("ran" + std::to_string(i))) << "ran";
        return ReadyProcesses::kDone;
      });
}

TEST(ReadyProcesses, OneJobLetStartAheadRunsAloneUntilTheRestAre) {
  tssim_test::ScratchDir dir;
  {
    // Job 0 is the first process's: one let start ahead of it runs too.
    ReadyProcesses processes = leavingFiles(3, dir);
    processes.go(2);
    EXPECT_EQ(processes.wait(2), ReadyProcesses::kDone);
    EXPECT_TRUE(dir.exists("ran2"));
    EXPECT_FALSE(dir.exists("ran0"));
    EXPECT_FALSE(dir.exists("ran1"));
    processes.go();
    EXPECT_EQ(processes.finish(), std::vector<int>(3, ReadyProcesses::kDone));
  }
  EXPECT_EQ(dir.list().size(), 3u);
  EXPECT_TRUE(noChildLeft());
}

TEST(ReadyProcesses, NeverToldToGoNoJobRunsAndNoProcessIsLeft) {
  tssim_test::ScratchDir dir;
  { const ReadyProcesses processes = leavingFiles(4, dir); }
  EXPECT_TRUE(dir.list().empty());
  EXPECT_TRUE(noChildLeft());
}

}  // namespace

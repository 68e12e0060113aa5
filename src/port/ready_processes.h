#pragma once
// Jobs in processes of their own, made before their work can start: each
// process sets up at once (while the caller does other work), then waits
// until go(). (On Windows, which cannot fork, go() runs the jobs here.) Made where no other thread runs (a forked process has only the
// thread that forked it, and whatever locks the others held).


#include <functional>
#include <vector>

namespace tssim::port {

class ReadyProcesses {
 public:
  // Outcomes of a job: it returns kDone or kNothing; an exception, or an end
  // of the process's own (a library's exit(1)), is kFailed.
  static constexpr int kDone = 0, kNothing = 1, kFailed = 2;

  // Starts `count` processes: process i runs setUp(i) at once, and job(i)
  // after go(). Only the first is made here; it runs `shared` (what every
  // set-up can start from, done once; the others are made from it after,
  // so it must leave no thread running), then makes the others (so the
  // caller pays for one fork), and runs any job it cannot make a process
  // for after its own. Where no process can be made, go() runs the jobs
  // here (a set-up, the shared one among them, only saves its process
  // time: one that throws is as if not done).
  ReadyProcesses(size_t count, std::function<void()> shared, std::function<void(size_t)> setUp,
                 std::function<int(size_t)> job);
  // Ends the processes that never got go(), and waits for every process.
  ~ReadyProcesses();
  ReadyProcesses(const ReadyProcesses&) = delete;
  ReadyProcesses& operator=(const ReadyProcesses&) = delete;

  // Lets every job start that has not yet.
  void go();
  // Lets job i start ahead of the others (where no process could be made,
  // it runs with them at go()).
  void go(size_t i);
  // Waits for job i, after go() or go(i): its outcome, as soon as its
  // process tells it (the process is waited for at the end). Threads may
  // wait for different jobs at once.
  int wait(size_t i);
  // Waits for the jobs: each one's outcome.
  std::vector<int> finish();

 private:
  void reap();
  // Runs every job in this process (where no process could be made): a
  // job that throws is kFailed.
  void runJobsHere() {
    for (size_t i = 0; i < outcome_.size(); ++i) {
      try {
        outcome_[i] = job_(i) == kDone ? kDone : kNothing;
      } catch (...) {
        outcome_[i] = kFailed;
      }
    }
  }

  std::function<void()> shared_;
  std::function<void(size_t)> setUp_;
  std::function<int(size_t)> job_;
  bool inProcesses_ = false;  // the first process was made: no job runs here
  long first_ = 0;             // the first process, which makes the others, until reaped
  std::vector<int> sockets_;  // the parent's end of each process's socket, or -1
  std::vector<int> outcome_;
  std::vector<char> told_;   // whether process i has told its outcome (it may still be ending)
  std::vector<char> going_;  // whether job i was let start
  bool went_ = false;        // go(): every job was
};

}  // namespace tssim::port

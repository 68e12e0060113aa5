#include "port/ready_processes.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tssim::port {
namespace {

// A process's own exit codes, apart from anything a library may exit with.
constexpr int kDoneExit = 20, kNothingExit = 21, kNotToldExit = 22;

// Job i in a process: wait for the word (or for the parent's end of the
// socket to close: then nothing is to be done), do the job, and tell its
// outcome on the socket before the process ends (taking down a process that
// drew a chart takes milliseconds, which the parent need not wait for).
// Returns the process's exit code.
int runJob(int socket, size_t i, const std::function<int(size_t)>& job) {
  int code = 1;
  try {
    char word = 0;
    ssize_t n;
    do {
      n = read(socket, &word, 1);  // a signal's handler may cut the wait short
    } while (n < 0 && errno == EINTR);
    if (n != 1) return kNotToldExit;
    const int outcome = job(i);
    code = outcome == ReadyProcesses::kDone      ? kDoneExit
           : outcome == ReadyProcesses::kNothing ? kNothingExit
                                                 : 1;
  } catch (...) {
    code = 1;
  }
  const auto told = static_cast<char>(code);
  while (send(socket, &told, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
  return code;
}

// A process of one job: its set-up, then the job.
[[noreturn]] void runOne(int socket, size_t i, const std::function<void(size_t)>& setUp,
                         const std::function<int(size_t)>& job) {
  int code = 1;
  try {
    setUp(i);
    code = runJob(socket, i, job);
  } catch (...) {
    code = 1;
  }
  std::_Exit(code);
}

// The first process: it does the shared set-up, makes one process for each
// of the other jobs (a fork costs the caller a millisecond or more; from
// here they cost the cases nothing, and each starts from what the shared
// set-up made), then sets up and does job 0 and any job it could not make a
// process for, and ends once its processes have.
[[noreturn]] void runFirst(const std::vector<int>& sockets, const std::function<void()>& shared,
                           const std::function<void(size_t)>& setUp,
                           const std::function<int(size_t)>& job) {
  try {
    shared();
  } catch (...) {
  }
  std::vector<size_t> own{0};
  std::vector<pid_t> made;
  for (size_t i = 1; i < sockets.size(); ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (size_t j = 0; j < sockets.size(); ++j) {
        if (j != i) close(sockets[j]);
      }
      runOne(sockets[i], i, setUp, job);
    }
    if (pid < 0) {
      own.push_back(i);
    } else {
      made.push_back(pid);
      close(sockets[i]);
    }
  }
  int code = 0;
  try {
    for (size_t i : own) setUp(i);
    for (size_t i : own) {
      const int c = runJob(sockets[i], i, job);
      if (i == 0) code = c;
    }
  } catch (...) {
    code = 1;
  }
  for (pid_t pid : made) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  std::_Exit(code);
}

}  // namespace

ReadyProcesses::ReadyProcesses(size_t count, std::function<void()> shared,
                               std::function<void(size_t)> setUp, std::function<int(size_t)> job)
    : shared_(std::move(shared)),
      setUp_(std::move(setUp)),
      job_(std::move(job)),
      sockets_(count, -1),
      outcome_(count, kFailed),
      told_(count, false),
      going_(count, false) {
  if (count == 0) return;
  std::fflush(nullptr);  // nothing buffered is written twice
  // A socket a job, not a pipe: the word to a process that has ended fails
  // with EPIPE (MSG_NOSIGNAL) instead of ending this one by SIGPIPE. The
  // processes' ends go to the first process, which hands them on.
  std::vector<int> theirs(count, -1);
  bool paired = true;
  for (size_t i = 0; i < count && paired; ++i) {
    int pair[2];
    paired = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0;
    if (paired) {
      sockets_[i] = pair[0];
      theirs[i] = pair[1];
    }
  }
  const pid_t pid = paired ? fork() : -1;
  if (pid == 0) {
    // The parent's ends are its own: a copy here would keep the processes
    // from ever reading the end of theirs.
    for (int s : sockets_) close(s);
    runFirst(theirs, shared_, setUp_, job_);
  }
  for (int s : theirs) {
    if (s >= 0) close(s);
  }
  if (pid < 0) {
    // No process: go() runs the jobs here.
    for (int& s : sockets_) {
      if (s >= 0) close(s);
      s = -1;
    }
    return;
  }
  // Every job's process belongs to the first one; only that one is this
  // process's to wait for. The others tell their outcome on their socket.
  first_ = pid;
  inProcesses_ = true;
}

ReadyProcesses::~ReadyProcesses() {
  for (int& s : sockets_) {
    if (s >= 0) close(s);
    s = -1;
  }
  reap();
}

void ReadyProcesses::go(size_t i) {
  if (going_[i]) return;
  going_[i] = true;
  if (!inProcesses_) return;
  const char word = 'g';
  // A process that has ended already (its set-up failed) tells so when its
  // socket is read. The socket stays open for the outcome.
  while (send(sockets_[i], &word, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

void ReadyProcesses::go() {
  if (went_) return;
  went_ = true;
  for (size_t i = 0; i < outcome_.size() && inProcesses_; ++i) go(i);
  // The jobs no process could be made for, without their set-up (which
  // only saves a process time).
  if (!inProcesses_) runJobsHere();
}

std::vector<int> ReadyProcesses::finish() {
  go();
  reap();
  return outcome_;
}

int ReadyProcesses::wait(size_t i) {
  if (!inProcesses_ || told_[i]) return outcome_[i];
  // The outcome as the job's process tells it; without one (it ended before
  // it could: a library's exit, a signal), the job failed.
  char code = 0;
  ssize_t n = 0;
  if (going_[i] && sockets_[i] >= 0) {
    do {
      n = read(sockets_[i], &code, 1);
    } while (n < 0 && errno == EINTR);
    close(sockets_[i]);
    sockets_[i] = -1;
  }
  outcome_[i] = n != 1                 ? kFailed
                : code == kDoneExit    ? kDone
                : code == kNothingExit ? kNothing
                                       : kFailed;
  told_[i] = true;
  return outcome_[i];
}

void ReadyProcesses::reap() {
  for (size_t i = 0; i < outcome_.size() && inProcesses_; ++i) {
    if (!told_[i]) wait(i);
  }
  // The first process ends once every job's process has.
  if (first_ > 0) {
    while (waitpid(static_cast<pid_t>(first_), nullptr, 0) < 0 && errno == EINTR) {
    }
    first_ = 0;
  }
}

}  // namespace tssim::port

#include "sweep/ready_processes.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace sweep {
namespace {

// A process's own exit codes, apart from anything a library may exit with.
constexpr int kDoneExit = 20, kNothingExit = 21, kNotToldExit = 22;

// Runs in the process: set up, wait for the word (or for the parent's end of
// the socket to close: then nothing is to be done), do the job, and tell its
// outcome on the socket before the process ends (taking down a process that
// drew a chart takes milliseconds, which the parent need not wait for).
[[noreturn]] void runChild(int socket, size_t i, const std::function<void(size_t)>& setUp,
                           const std::function<int(size_t)>& job) {
  int code = 0;
  try {
    setUp(i);
    char word = 0;
    ssize_t n;
    do {
      n = read(socket, &word, 1);  // a signal's handler may cut the wait short
    } while (n < 0 && errno == EINTR);
    if (n != 1) std::_Exit(kNotToldExit);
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
  std::_Exit(code);
}

}  // namespace

ReadyProcesses::ReadyProcesses(size_t count, std::function<void(size_t)> setUp,
                               std::function<int(size_t)> job)
    : setUp_(std::move(setUp)),
      job_(std::move(job)),
      pids_(count, 0),
      sockets_(count, -1),
      outcome_(count, kFailed),
      told_(count, false) {
  std::fflush(nullptr);  // nothing buffered is written twice
  for (size_t i = 0; i < count; ++i) {
    // A socket, not a pipe: the word to a process that has ended fails with
    // EPIPE (MSG_NOSIGNAL) instead of ending this one by SIGPIPE.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) continue;
    const pid_t pid = fork();
    if (pid == 0) {
      // The parent's ends of the earlier processes' sockets are its own: a
      // copy here would keep them from ever reading the end of theirs.
      for (int s : sockets_) {
        if (s >= 0) close(s);
      }
      close(pair[0]);
      runChild(pair[1], i, setUp_, job_);
    }
    close(pair[1]);
    if (pid < 0) {
      close(pair[0]);
      continue;
    }
    pids_[i] = pid;
    sockets_[i] = pair[0];
  }
}

ReadyProcesses::~ReadyProcesses() {
  for (int& s : sockets_) {
    if (s >= 0) close(s);
    s = -1;
  }
  reap();
}

void ReadyProcesses::go() {
  if (went_) return;
  went_ = true;
  for (size_t i = 0; i < pids_.size(); ++i) {
    if (pids_[i] == 0) continue;
    const char word = 'g';
    // A process that has ended already (its set-up failed) tells so when
    // it is reaped. The socket stays open for the outcome.
    while (send(sockets_[i], &word, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
  }
  // The jobs no process could be made for, without their set-up (which
  // only saves a process time).
  for (size_t i = 0; i < pids_.size(); ++i) {
    if (pids_[i] != 0) continue;
    try {
      outcome_[i] = job_(i) == kDone ? kDone : kNothing;
    } catch (...) {
      outcome_[i] = kFailed;
    }
  }
}

std::vector<int> ReadyProcesses::finish() {
  go();
  reap();
  return outcome_;
}

int ReadyProcesses::wait(size_t i) {
  if (pids_[i] == 0 || told_[i]) return outcome_[i];
  // The outcome as the process tells it; without one (it ended before it
  // could, or was killed), as it ended.
  if (went_ && sockets_[i] >= 0) {
    char code = 0;
    ssize_t n;
    do {
      n = read(sockets_[i], &code, 1);
    } while (n < 0 && errno == EINTR);
    close(sockets_[i]);
    sockets_[i] = -1;
    if (n == 1) {
      outcome_[i] = code == kDoneExit ? kDone : code == kNothingExit ? kNothing : kFailed;
      told_[i] = true;
      return outcome_[i];
    }
  }
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pids_[i], &status, 0);
  } while (got < 0 && errno == EINTR);
  const int code = got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome_[i] = code == kDoneExit ? kDone : code == kNothingExit ? kNothing : kFailed;
  pids_[i] = 0;
  return outcome_[i];
}

void ReadyProcesses::reap() {
  for (size_t i = 0; i < pids_.size(); ++i) {
    wait(i);
    if (pids_[i] == 0) continue;
    // Told its outcome already: only its end is waited for.
    while (waitpid(pids_[i], nullptr, 0) < 0 && errno == EINTR) {
    }
    pids_[i] = 0;
  }
}

}  // namespace sweep

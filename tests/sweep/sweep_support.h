#pragma once
// What the tests of tssim-sweep share: running it, a study file, reading
// its table, a run in the background, the committed cases of a database,
// the data of a report.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch.h"

extern char** environ;

namespace tssim_test::sweep_support {

using tssim_test::ProgramRun;
using tssim_test::ScratchDir;

inline ProgramRun sweep(const std::vector<std::string>& args) {
  return tssim_test::runProgram(TSSIM_SWEEP_BINARY, "/", args);
}

inline std::string studyText(const std::string& vary, const std::string& steps = "10000",
                             const std::string& nodes = "100") {
  return "title = \"test\"\n[base]\ninlet_shape = 0\nnodes = " + nodes + "\nsteps = " + steps +
         "\ninitial_temp = 15.0\ninlet_temp = 5.0\nsupply_limit_temp = 10.0\nflow_rate = 36.0\n"
         "tank_volume = 200.0\nwater_depth = 4.0\ninlet_size = 0.2\nweir_width = 0.0\n"
         "diffusivity = 0.36\n[vary]\n" +
         vary;
}

inline std::vector<std::string> lines(const std::string& text) {
  return tssim_test::linesOf(text);
}

inline std::vector<std::string> fields(const std::string& line) {
  return tssim_test::csvFields(line);
}

// A sweep running in the background, with its standard error read line by
// line.
class Background {
 public:
  explicit Background(const std::vector<std::string>& args) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> argvStrings{TSSIM_SWEEP_BINARY};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, TSSIM_SWEEP_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    err_ = fdopen(fds[0], "r");
  }
  ~Background() {
    if (pid_ > 0) finish();
    std::fclose(err_);
  }
  // Reads standard error until a line of progress counts at least one
  // finished case: one that is committed. False at its end.
  bool waitForACommittedCase() {
    char line[1024];
    while (std::fgets(line, sizeof line, err_) != nullptr) {
      long done = 0;
      if (std::sscanf(line, "tssim-sweep: %ld/", &done) == 1 && done > 0) return true;
    }
    return false;
  }
  void signal(int s) { kill(pid_, s); }
  // Whether standard error comes to its end within `seconds`: every process
  // that holds it (the program's, and any it made) has ended.
  bool errorStreamEndsWithin(int seconds) {
    const int fd = fileno(err_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n == 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
  }
  // The exit status, or 128 + the signal.
  int finish() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  FILE* err_ = nullptr;
};

// 120 cases of N = 200 with their step counts for a stability number of
// 0.125: about a second on one thread.
inline const std::string kSlowStudy = studyText(
    "inlet_size = { from = 0.15, to = 0.3, count = 12 }\n"
    "flow_rate = { from = 20.0, to = 60.0, count = 10 }\n",
    "{ stability = 0.125 }", "200");

// Runs `statement` on the database `db`, failing the test where SQLite refuses it.
inline void sql(const std::string& db, const std::string& statement) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(handle, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error != nullptr ? error : "");
  sqlite3_free(error);
  sqlite3_close(handle);
}

inline int64_t committedCases(const std::string& db) {
  sqlite3* handle = nullptr;
  int64_t n = -1;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(handle, "SELECT COUNT(*) FROM results WHERE status IS NOT NULL", -1, &q,
                       nullptr);
    if (q != nullptr && sqlite3_step(q) == SQLITE_ROW) n = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
  }
  sqlite3_close(handle);
  return n;
}

// The data a report.html holds: base64 of gzip of JSON.
inline std::string reportData(const std::string& page) {
  const std::string open = "<script id=\"tssim-data\" type=\"application/octet-stream\">";
  const size_t from = page.find(open) + open.size();
  const std::string text = page.substr(from, page.find("</script>", from) - from);
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(digits, c);
    if (c == '=' || at == nullptr) continue;
    bits = bits << 6 | static_cast<uint32_t>(at - digits);
    if ((count += 6) >= 8) bytes.push_back(static_cast<char>(bits >> (count -= 8)));
  }
  z_stream z{};
  inflateInit2(&z, 15 + 16);
  std::string out(64u << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

}  // namespace tssim_test::sweep_support

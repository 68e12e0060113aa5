#include "support/scratch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "device/encoding.h"

extern char** environ;

namespace tssim_test {

ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/tssim-test-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ScratchDir::read(const std::string& name) const {
  return readFile(file(name));
}

bool ScratchDir::exists(const std::string& name) const {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(file(name), ec));
}

std::vector<std::string> ScratchDir::list() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream cells(line);
  for (std::string f; std::getline(cells, f, ',');) fields.push_back(f);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

std::vector<std::vector<std::string>> csvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : linesOf(text)) rows.push_back(csvFields(line));
  return rows;
}

std::vector<std::map<std::string, std::string>> csvTable(const std::string& text) {
  const std::vector<std::vector<std::string>> rows = csvRows(text);
  std::vector<std::map<std::string, std::string>> out;
  for (size_t r = 1; r < rows.size(); ++r) {
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < rows[0].size() && i < rows[r].size(); ++i) row[rows[0][i]] = rows[r][i];
    out.push_back(row);
  }
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string goldenPath(const std::string& caseName, const std::string& file) {
  return std::string(TSSIM_GOLDEN_DIR) + "/" + caseName + "/" + file;
}

std::string cp932(const std::string& utf8) {
  return device::utf8ToCp932(utf8);
}

ProgramRun runTssim(const std::string& dir, const std::vector<std::string>& args) {
  // TSSIM_WINDOWS_EXE runs the Windows build under wine in its place.
  if (const char* exe = std::getenv("TSSIM_WINDOWS_EXE")) {
    const char* wine = std::getenv("TSSIM_WINE");
    std::vector<std::string> wineArgs{exe};
    wineArgs.insert(wineArgs.end(), args.begin(), args.end());
    return runProgram(wine != nullptr ? wine : "/usr/lib/wine/wine64", dir, wineArgs);
  }
  return runProgram(TSSIM_BINARY, dir, args);
}

ProgramRun runProgram(const std::string& binary, const std::string& dir,
                      const std::vector<std::string>& args) {
  // Standard output and error go to files outside the case directory.
  char outName[] = "/tmp/tssim-out-XXXXXX";
  char errName[] = "/tmp/tssim-err-XXXXXX";
  const int outFd = mkstemp(outName);
  const int errFd = mkstemp(errName);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<std::string> argvStrings{binary};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ProgramRun run;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  close(errFd);
  run.out = readFile(outName);
  run.err = readFile(errName);
  unlink(outName);
  unlink(errName);
  return run;
}

}  // namespace tssim_test

namespace tssim_test {

device::TextScreen screenOf(const std::string& bytes) {
  device::TextScreen screen;
  screen.feed(bytes);
  return screen;
}

std::string reportRow(const device::TextScreen& screen, int row) {
  std::string text = screen.rowText(row);
  text = text.size() > 45 ? text.substr(45) : std::string();
  device::Cp932ToUtf8 toUtf8;
  return toUtf8.convert(text);
}

WorkingDirectory::WorkingDirectory(const std::string& dir)
    : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

}  // namespace tssim_test

#pragma once
// Helpers for tests that run tssim for real: a scratch directory, files in
// it, and a run of the built program there with standard output captured.

#include <map>
#include <string>
#include <vector>

namespace tssim_test {

// A fresh directory under /tmp, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The names in the directory, sorted.
  std::vector<std::string> list() const;

 private:
  std::string path_;
};

struct ProgramRun {
  std::string out;  // every byte written to standard output
  std::string err;  // standard error
  int status = -1;  // exit status, or -1 after a signal
  int signal = 0;   // the signal that ended it, if any
};

// Runs the built tssim in `dir` with `args`, standard output to a file.
ProgramRun runTssim(const std::string& dir, const std::vector<std::string>& args = {});
// Runs `binary` in `dir` with `args` the same way.
ProgramRun runProgram(const std::string& binary, const std::string& dir,
                      const std::vector<std::string>& args = {});

std::string readFile(const std::string& path);
// The lines of a text, each without its CR LF or LF.
std::vector<std::string> linesOf(const std::string& text);
// The comma-separated fields of a line of the programs' own CSV (nothing
// quoted), a trailing comma an empty last field.
std::vector<std::string> csvFields(const std::string& line);
// Every line's fields.
std::vector<std::vector<std::string>> csvRows(const std::string& text);
// The rows after the header, each a map from the header's names.
std::vector<std::map<std::string, std::string>> csvTable(const std::string& text);
std::string goldenPath(const std::string& caseName, const std::string& file);

// The code page 932 bytes of a UTF-8 text.
std::string cp932(const std::string& utf8);

}  // namespace tssim_test

#include "device/text_screen.h"

namespace tssim_test {

// The text screen that a stream of report bytes leaves.
device::TextScreen screenOf(const std::string& bytes);
// Row `row` of that screen from column 46, as UTF-8.
std::string reportRow(const device::TextScreen& screen, int row);

// Changes the working directory for as long as it lives.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::string previous_;
};

}  // namespace tssim_test

// tssim on a terminal: the report in UTF-8, the plot drawn live in braille
// into the cells that hold no text, never outside the terminal.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "support/scratch.h"

namespace {

using tssim_test::ScratchDir;

const std::string kCase = "0 100 10000 15 5 10 36 200 4 0.2 0 0.36\n";

// Runs tssim with its standard output on a pseudo-terminal of the given size
// and returns every byte the terminal received.
std::string runOnTerminal(const std::string& dir, int rows, int columns) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl(TSSIM_BINARY, TSSIM_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has closed its side
    out.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return out;
}

bool hasBraille(const std::string& s) {
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(s[i]), b1 = static_cast<unsigned char>(s[i + 1]);
    if (b0 == 0xE2 && b1 >= 0xA0 && b1 <= 0xA3) return true;
  }
  return false;
}

TEST(Terminal, ReportArrivesInUtf8) {
  ScratchDir dir;
  dir.write("ts.dat", kCase);
  const std::string out = runOnTerminal(dir.path(), 25, 80);
  EXPECT_NE(out.find("入力形状    ：円管"), std::string::npos);
  EXPECT_NE(out.find("槽内初期温度：15.000000 ℃"), std::string::npos);
  EXPECT_NE(out.find("\033[20;46HQs:0.854\r"), std::string::npos);
  EXPECT_EQ(out.find(tssim_test::cp932("入力形状")), std::string::npos);
  EXPECT_TRUE(hasBraille(out));
}

// The stretches of cells a run's live view draws: where each starts and how
// many cells it covers, read from "ESC[r;cH" followed by braille, spaces and
// colour changes.
struct Stretch {
  int row, column, cells;
};

std::vector<Stretch> brailleStretches(const std::string& out) {
  std::vector<Stretch> stretches;
  size_t at = 0;
  while ((at = out.find("\0337", at)) != std::string::npos) {
    const size_t end = out.find("\0338", at);
    if (end == std::string::npos) break;
    size_t i = at + 2;
    while (i < end) {
      int row = 0, column = 0;
      if (std::sscanf(out.c_str() + i, "\033[%d;%dH", &row, &column) != 2) break;
      i = out.find('H', i) + 1;
      int cells = 0;
      while (i < end) {
        if (out[i] == ' ') {
          ++cells;
          ++i;
        } else if (static_cast<unsigned char>(out[i]) == 0xE2) {
          ++cells;
          i += 3;
        } else if (out.compare(i, 2, "\033[") == 0 && out[i + 4] == 'm') {
          i += 5;  // a colour: ESC [ 3 n m
        } else {
          break;
        }
      }
      stretches.push_back({row, column, cells});
      if (out.compare(i, 4, "\033[0m") == 0) break;
    }
    at = end;
  }
  return stretches;
}

TEST(Terminal, DrawsNoCellOutsideASmallTerminal) {
  ScratchDir dir;
  dir.write("ts.dat", kCase);
  const int rows = 12, columns = 20;
  const auto stretches = brailleStretches(runOnTerminal(dir.path(), rows, columns));
  ASSERT_FALSE(stretches.empty());
  for (const Stretch& s : stretches) {
    EXPECT_LE(s.row, rows);
    EXPECT_LE(s.column + s.cells - 1, columns) << s.row << ";" << s.column;
  }
  // On a full-size terminal the same run draws beyond column 20.
  ScratchDir wide;
  wide.write("ts.dat", kCase);
  int widest = 0;
  for (const Stretch& s : brailleStretches(runOnTerminal(wide.path(), 25, 80))) {
    widest = std::max(widest, s.column + s.cells - 1);
  }
  EXPECT_GT(widest, 30);
}

TEST(Terminal, TrafficStaysSmall) {
  ScratchDir dir;
  dir.write("ts.dat", kCase);
  const std::string out = runOnTerminal(dir.path(), 25, 80);
  EXPECT_LT(out.size(), 40000u);
}

// The screen as a real terminal shows it, captured from tmux.
std::string tmuxScreenAfterRun(const std::string& dir) {
  const std::string socket = "tssim-test-" + std::to_string(getpid());
  const std::string tmux = "tmux -u -L " + socket + " ";
  const std::string start = tmux + "new-session -d -x 80 -y 25 'cd " + dir + " && " + TSSIM_BINARY +
                            "; touch done; sleep 60'";
  if (std::system(start.c_str()) != 0) return {};
  for (int i = 0; i < 600 && access((dir + "/done").c_str(), F_OK) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string screen;
  if (FILE* p = popen((tmux + "capture-pane -p -t 0").c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) screen.append(buffer, n);
    pclose(p);
  }
  std::system((tmux + "kill-server 2>/dev/null").c_str());
  return screen;
}

// The display column (from 1) where `text` starts in a line of single-width
// characters (ASCII and braille), or 0.
int columnOf(const std::string& line, const std::string& text) {
  const size_t at = line.find(text);
  if (at == std::string::npos) return 0;
  int column = 1;
  for (size_t i = 0; i < at; ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
  }
  return column;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

TEST(Terminal, TmuxShowsTheReportAtItsRowsAndThePlotBesideIt) {
  if (std::system("command -v tmux >/dev/null") != 0) GTEST_FAIL() << "tmux is not installed";
  ScratchDir dir;
  dir.write("ts.dat", kCase);
  const auto screen = lines(tmuxScreenAfterRun(dir.path()));
  ASSERT_GE(screen.size(), 22u);
  // Rows counted from 1; the plot's braille stands left of column 46.
  EXPECT_EQ(columnOf(screen[13], "Ar:0.016774"), 46) << screen[13];
  EXPECT_EQ(columnOf(screen[19], "Qs:0.854"), 46) << screen[19];
  EXPECT_EQ(columnOf(screen[21], "Eta1:0.870"), 46) << screen[21];
  EXPECT_NE(screen[1].find("入力形状    ：円管"), std::string::npos) << screen[1];
  int brailleRows = 0;
  for (int r = 3; r <= 21; ++r) {
    if (hasBraille(screen[static_cast<size_t>(r)])) ++brailleRows;
  }
  EXPECT_GE(brailleRows, 15);
}

}  // namespace

// tssim-operate as a user runs it: the example week, its files and their
// meaning, and schedules it refuses with their position and exit 2.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "port/directory_lock.h"
#include "support/scratch.h"

namespace {

using tssim_test::ScratchDir;

tssim_test::ProgramRun operate(const std::vector<std::string>& args) {
  return tssim_test::runProgram(TSSIM_OPERATE_BINARY, "/", args);
}

std::vector<std::vector<std::string>> csv(const std::string& text) {
  return tssim_test::csvRows(text);
}

TEST(OperateCommand, TheExampleWeekWritesItsFiles) {
  ScratchDir dir;
  const auto run =
      operate({std::string(TSSIM_EXAMPLES_DIR) + "/operation/week.toml", "-o", dir.file("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("29 periods"), std::string::npos) << run.out;
  const nlohmann::json ledger = nlohmann::json::parse(dir.read("out/ledger.json"));
  const double largest = std::fabs(ledger["energy_in_kWh"].get<double>());
  EXPECT_LE(std::fabs(ledger["residual_kWh"].get<double>()), 1e-9 * largest);
  const auto series = csv(dir.read("out/series.csv"));
  ASSERT_EQ(series[0].size(), 12u);
  EXPECT_EQ(series[0][7], "energy_kWh");
  // A row every 10 minutes over the week, the first at time 0.
  EXPECT_EQ(series.size(), 1u + 7 * 24 * 6 + 1);
  EXPECT_EQ(series[1][0], "0");
  EXPECT_EQ(series[1][9], "");  // the uniform tank has no MIX number
  // Each number reads back as the double it was: no digits lost.
  EXPECT_EQ(std::stod(series[2][0]), 1.0 / 6);
  const auto profiles = csv(dir.read("out/profiles.csv"));
  ASSERT_EQ(profiles[0].size(), 101u);
  EXPECT_EQ(profiles[0][1], "3.98");  // the top cell's centre, m above the bottom
  // profiles.csv a row an hour (its default interval), series.csv one every 10 minutes.
  EXPECT_EQ(profiles.size(), 1u + 7 * 24 + 1);
  const auto periods = csv(dir.read("out/periods.csv"));
  EXPECT_EQ(periods[1][2], "up");  // the night's charge: in at the bottom
  EXPECT_EQ(periods[3][2], "down");
  EXPECT_NE(periods[3][7], "");  // the day's discharge passed 9 °C
  // The cycle figure, what was delivered before the limit and the inlet's
  // numbers after Etas, present (empty) where they do not apply.
  const std::vector<std::string> tail = {"Etas", "cycle_figure_of_merit",
                                         "delivered_before_limit_kWh", "inlet_froude",
                                         "inlet_reynolds"};
  ASSERT_EQ(periods[0].size(), 14u);
  EXPECT_EQ(std::vector<std::string>(periods[0].begin() + 9, periods[0].end()), tail);
  EXPECT_GT(std::stod(periods[3][10]), 0.5);
  EXPECT_LE(std::stod(periods[3][10]), 1);
  EXPECT_LE(std::stod(periods[3][8]), 1);  // Qs
  EXPECT_GT(std::stod(periods[3][13]), 0);  // a Reynolds number
  EXPECT_EQ(periods[2][10], "");            // standing
  // The closing line in a chilled store's words: the cooling delivered by
  // the periods that warmed it through its flows, charged by those that
  // cooled it, the heat it gained positive; what it holds more is the one
  // less the other and the gain.
  double delivered = 0, charged = 0;
  for (size_t i = 1; i < periods.size(); ++i) {
    const double gained = std::stod(periods[i][3]) - std::stod(periods[i][4]);
    (gained > 0 ? delivered : charged) += std::fabs(gained);
  }
  double said[4] = {};
  const size_t at = run.out.find("the store delivered ");
  ASSERT_NE(at, std::string::npos) << run.out;
  ASSERT_EQ(std::sscanf(run.out.c_str() + at,
                        "the store delivered %lf kWh of cooling, was charged with %lf kWh, gained "
                        "heat %lf kWh, and holds %lf kWh more",
                        &said[0], &said[1], &said[2], &said[3]),
            4)
      << run.out;
  EXPECT_NEAR(said[0], delivered, 0.05);
  EXPECT_NEAR(said[1], charged, 0.05);
  EXPECT_NEAR(said[2], -ledger["loss_kWh"].get<double>(), 0.005);
  EXPECT_GT(said[2], 0);  // a chilled store at 25 °C gains heat
  EXPECT_NEAR(said[3], said[1] - said[0] - said[2], 0.2);
  const std::string page = dir.read("out/report.html");
  // One file: its data and its script inside, nothing taken from elsewhere.
  EXPECT_NE(page.find("<script id=\"tssim-operate-data\""), std::string::npos);
  EXPECT_EQ(page.find("<script src"), std::string::npos);
}

TEST(OperateCommand, BadSchedulesAreRefusedWithTheirPlace) {
  const std::string tank =
      "[tank]\ntank_volume = 200.0\nwater_depth = 4.0\nnodes = 20\ninitial_temp = 12.0\n"
      "[top_port]\ninlet_size = 0.2\n[bottom_port]\ninlet_shape = \"weir\"\ninlet_size = 0.1\n"
      "weir_width = 2.0\n[schedule]\nfile = \"s.csv\"\n";
  struct Bad {
    const char* schedule;
    const char* told;
  };
  const std::vector<Bad> bad = {
      {"time_h,flow_rate,inlet_temp\n0,10,5\n2,0,0\n1,0,0\n", "s.csv:4:1: the time goes back"},
      {"time_h,flow_rate,inlet_temp\n0,ten,5\n1,0,0\n",
       "s.csv:2:3: flow_rate must be a finite number, not 'ten'"},
      {"time_h,flow,inlet_temp\n0,10,5\n1,0,0\n", "s.csv:1:8: unknown column 'flow'"},
      {"time_h,flow_rate,inlet_temp\n0,10\n1,0,0\n", "s.csv:2:1: a row of 2 fields, not 3"},
      {"time_h,flow_rate,inlet_temp\n0,1e7,5\n1,0,0\n", "passes the whole tank within one step"},
      {"time_h,flow_rate,inlet_temp\n2026-07-01T00:00,10,5\n2026-07-01T06:30,0,0\n", ""},
  };
  for (const Bad& b : bad) {
    ScratchDir dir;
    dir.write("op.toml", tank);
    dir.write("s.csv", b.schedule);
    const auto run = operate({dir.file("op.toml"), "-o", dir.file("out")});
    if (std::string(b.told).empty()) {
      EXPECT_EQ(run.status, 0) << run.err;  // ISO 8601 times read as hours from the first
      EXPECT_NE(run.out.find("over 6.5 h"), std::string::npos) << run.out;
      continue;
    }
    EXPECT_EQ(run.status, 2) << b.schedule;
    EXPECT_NE(run.err.find(b.told), std::string::npos) << run.err;
    EXPECT_FALSE(dir.exists("out/series.csv"));
  }
  // The operation file's own faults, with their place.
  ScratchDir dir;
  dir.write("op.toml", tank + "[extra]\n");
  const auto unknown = operate({dir.file("op.toml"), "-o", dir.file("out")});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("op.toml:14:2: unknown name 'extra'"), std::string::npos)
      << unknown.err;
}

// The two-port tank of the faults above, with `extra` in [tank] and
// `schedule` lines in [schedule].
std::string twoPortFile(const std::string& extra = "", const std::string& schedule = "") {
  return "[tank]\ntank_volume = 200.0\nwater_depth = 4.0\nnodes = 20\ninitial_temp = 12.0\n" +
         extra + "[top_port]\ninlet_size = 0.2\n[bottom_port]\ninlet_size = 0.1\n" +
         "[schedule]\nfile = \"s.csv\"\n" + schedule;
}

struct Told {
  int status;
  std::string out, err;
};

Told operateWith(const std::string& toml, const std::string& schedule) {
  ScratchDir dir;
  dir.write("op.toml", toml);
  dir.write("s.csv", schedule);
  const auto run = operate({dir.file("op.toml"), "-o", dir.file("out")});
  return {run.status, run.out, run.err};
}

TEST(OperateCommand, SchedulesAreReadAsWritten) {
  struct Case {
    std::string schedule;
    const char* told;  // on standard output
  };
  const std::vector<Case> cases = {
      // Offsets converted to the first's: 01:00+01:00 to 03:00+02:00 is an hour.
      {"time,flow_rate,inlet_temp\n2026-03-29T01:00+01:00,10,5\n2026-03-29T03:00+02:00,0,0\n",
       "over 1.0 h"},
      // Without one, the building's clock as written.
      {"time,flow_rate,inlet_temp\n2026-03-29T01:00,10,5\n2026-03-29T03:00,0,0\n", "over 2.0 h"},
      // Fractional seconds read: three rows 0.5 s apart.
      {"time,flow_rate,inlet_temp\n2026-01-01T00:00:00,10,5\n2026-01-01T00:00:00.5,0,0\n"
       "2026-01-01T00:00:01,0,0\n",
       "over 0.0 h in 2 steps"},
      // Lines ended by CR alone.
      {"time_h,flow_rate,inlet_temp\r0,10,5\r2,0,0\r", "over 2.0 h"},
  };
  for (const Case& c : cases) {
    const Told run = operateWith(twoPortFile(), c.schedule);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.told), std::string::npos) << run.out << c.schedule;
  }
}

TEST(OperateCommand, MisreadingsAreRefusedWithTheirPlace) {
  const std::string good = "time_h,flow_rate,inlet_temp\n0,10,5\n2,0,0\n";
  struct Bad {
    std::string toml, schedule;
    const char* told;
  };
  const std::string ports =
      "[tank]\ntank_volume = 200.0\nwater_depth = 4.0\nnodes = 20\ninitial_temp = 12.0\n"
      "[[port]]\nname = \"top\"\nheight = 0.0\ninlet_size = 0.2\n"
      "[[port]]\nname = \"up\"\nheight = 4.0\ninlet_size = 0.2\n"
      "[schedule]\nfile = \"s.csv\"\n";
  std::string wholeNodes = twoPortFile();
  wholeNodes.replace(wholeNodes.find("nodes = 20"), 10, "nodes = 3.0");
  const std::vector<Bad> bad = {
      {twoPortFile(), "time_h,flow_rate,inlet_temp,flow_rate\n0,10,5,1\n2,0,0,0\n",
       "s.csv:1:29: a second 'flow_rate' column (the first at column 8)"},
      {twoPortFile(), "time_h,flow_rate,inlet_temp,time\n0,10,5,0\n2,0,0,2\n",
       "s.csv:1:29: a second time column"},
      {twoPortFile(),
       "time,flow_rate,inlet_temp\n2026-07-01T00:00junk,10,5\n2026-07-01T01:00,0,0\n",
       "s.csv:2:1: '2026-07-01T00:00junk' is no time"},
      {twoPortFile(), "time,flow_rate,inlet_temp\n2026-02-28T00:00,10,5\n2026-02-31T00:00,0,0\n",
       "s.csv:3:1: '2026-02-31T00:00' is no time: that month has 28 days"},
      {twoPortFile(), "time,flow_rate,inlet_temp\n2026-02-28T00:00,10,5\n2,0,0\n",
       "s.csv:3:1: hours after ISO 8601 times without an offset"},
      {twoPortFile(),
       "time,flow_rate,inlet_temp\n2026-01-01T00:00,10,5\n2026-01-01T00:00:00.0,0,0\n",
       "s.csv:3:1: the time goes back or stands still"},
      {twoPortFile(), "time_h,flow_rate,inlet_temp\n0,10,nan\n2,0,0\n",
       "s.csv:2:6: inlet_temp must be a finite number, not 'nan'"},
      {twoPortFile(), std::string("\xFF\xFEt\0i\0m\0e\0", 10), "s.csv: UTF-16 text"},
      // Keys of the wrong type, a whole number asked for, nan, both starts.
      {twoPortFile("", "step = \"60\"\n"), good,
       "op.toml:12:8: step must be a number, not a string"},
      {"title = 5\n" + twoPortFile(), good,
       "op.toml:1:9: title must be a string, not a whole number"},
      {twoPortFile() + "[extra]\n", good, "op.toml:12:2: unknown name 'extra'"},
      {wholeNodes, good, "op.toml:4:9: nodes must be a whole number (as 20, not 20.0)"},
      {twoPortFile("initial_profile = 5\n"), good,
       "op.toml:5:16: initial_temp or initial_profile, not both"},
      {twoPortFile("", "supply_limit_temp = nan\n"), good,
       "op.toml:12:21: supply_limit_temp must be a finite number"},
      {twoPortFile("inlet_mixing = \"sideways\"\n"), good,
       "op.toml:6:16: inlet_mixing is \"penetration\", \"growing\" or \"none\""},
      // Values outside the model's ranges, where they stand; a loss the top
      // and bottom take from the side's, at the side's.
      {twoPortFile("diffusivity = 1e300\n"), good,
       "op.toml:6:15: the diffusivity must be from 0 to 10 m²/h (effective)"},
      {twoPortFile("loss_coefficient = 0.5\nbottom_loss_coefficient = -1\n"), good,
       "op.toml:7:27: a loss coefficient must be from 0 to 100 W/(m² K)"},
      {twoPortFile("", "step = 1e6\n"), good, "op.toml:12:8: the step must be from 0.001 to 86400 s"},
      {ports + "[[port]]\nname = \"mid\"\nheight = 2\ninlet_size = 500\n", good,
       "op.toml:19:14: port mid's inlet size must be from 0.001 to 100 m"},
      {"[tank]\ntank_volume = 200.0\nwater_depth = 4.0\nnodes = 20\ninitial_temp = 12.0\n"
       "[top_port]\ninlet_shape = 5\ninlet_size = 0.2\n[bottom_port]\ninlet_size = 0.1\n"
       "[schedule]\nfile = \"s.csv\"\n",
       good, "op.toml:7:15: inlet_shape must be a string, not a whole number"},
      // [[port]]s take their own columns, whatever their names.
      {ports, good, "s.csv:1:8: unknown column 'flow_rate'"},
      {ports + "[[port]]\nname = \"mid\"\nheight = 4\ninlet_size = 0.1\n", good,
       "ports up and mid stand at one height (4 m)"},
      {ports + "[[port]]\nname = \"a\\nb\"\nheight = 2\ninlet_size = 0.1\n", good,
       "a [[port]] needs a name without commas, quotes, spaces or control characters"},
      // Runs too long to run, with the figure.
      {twoPortFile(), "time_h,flow_rate,inlet_temp\n0,10,5\n1e300,0,0\n",
       "the run would write 6e+300 samples (1e+300 h every 600 s), over the 1e+09"},
      {twoPortFile("", "step = 1e-3\n"), "time_h,flow_rate,inlet_temp\n0,10,5\n1000,0,0\n",
       "the run would take some 3.6e+09 steps (1e+03 h in steps of 0.001 s)"},
      {twoPortFile("", "output_interval = 1e-3\n"),
       "time_h,flow_rate,inlet_temp\n0,10,5\n1000,0,0\n",
       "the run would write 3.6e+09 samples (1e+03 h every 0.001 s)"},
      {twoPortFile(), "time_h,flow_rate,inlet_temp\n0,10,5\n1e8,0,0\n",
       "the run would take some 6.6e+09 steps (1e+08 h in steps of 60 s)"},
  };
  for (const Bad& b : bad) {
    const Told run = operateWith(b.toml, b.schedule);
    EXPECT_EQ(run.status, 2) << b.told;
    EXPECT_NE(run.err.find(b.told), std::string::npos) << run.err << "wanted: " << b.told;
    EXPECT_EQ(run.err.find('\xFF'), std::string::npos);
  }
}

TEST(OperateCommand, EndlessInputsAreRefusedAtOnce) {
  ScratchDir dir;
  dir.write("op.toml",
            "[tank]\ntank_volume = 200.0\nwater_depth = 4.0\nnodes = 20\n"
            "initial_temp = 12.0\n[top_port]\ninlet_size = 0.2\n[bottom_port]\n"
            "inlet_size = 0.1\n[schedule]\nfile = \"/dev/zero\"\n");
  const auto endless = operate({dir.file("op.toml"), "-o", dir.file("out")});
  EXPECT_EQ(endless.status, 2);
  EXPECT_NE(endless.err.find("/dev/zero: not a regular file"), std::string::npos) << endless.err;
  // A pipe cannot be read twice: refused before anything waits on it.
  ASSERT_EQ(mkfifo(dir.file("pipe.csv").c_str(), 0600), 0);
  dir.write("op.toml", twoPortFile());
  std::filesystem::rename(dir.file("pipe.csv"), dir.file("s.csv"));
  const auto pipe = operate({dir.file("op.toml"), "-o", dir.file("out")});
  EXPECT_EQ(pipe.status, 2);
  EXPECT_NE(pipe.err.find("s.csv: not a regular file"), std::string::npos) << pipe.err;
  const auto zero = operate({"/dev/zero", "-o", dir.file("out")});
  EXPECT_EQ(zero.status, 2);
  EXPECT_NE(zero.err.find("/dev/zero: over 16 MiB"), std::string::npos) << zero.err;
}

// Outputs that could not fit on the disk are refused before the run, with
// the figures, on a small file system of the test's own (root only).
TEST(OperateSmallDisk, OutputsPastTheFreeSpaceAreRefusedBeforeTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  ScratchDir dir;
  const std::string small = dir.file("small");
  std::filesystem::create_directories(small);
  if (mount("tssim-test", small.c_str(), "tmpfs", 0, "size=8m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  // The design week every minute: 10 081 samples of 100 cells, some 28 MB.
  dir.write("s.csv", "time_h,flow_rate,inlet_temp\n0,-25,5\n168,0,0\n");
  std::string toml =
      "[tank]\ntank_volume = 200.0\nwater_depth = 4.0\nnodes = 100\ninitial_temp = 12.0\n"
      "[top_port]\ninlet_size = 0.2\n[bottom_port]\ninlet_size = 0.1\n"
      "[schedule]\nfile = \"s.csv\"\noutput_interval = 60\n";
  dir.write("op.toml", toml);
  const auto full = operate({dir.file("op.toml"), "-o", small + "/out"});
  const auto hourly = [&] {
    dir.write("op.toml", toml.replace(toml.find("60"), 2, "3600"));
    return operate({dir.file("op.toml"), "-o", small + "/out"});
  }();
  umount(small.c_str());
  EXPECT_EQ(full.status, 2);
  EXPECT_NE(full.err.find("the outputs could take 0.0285 GB (1.01e+04 samples of 100 cells), "
                          "and the disk has 0.00"),
            std::string::npos)
      << full.err;
  EXPECT_EQ(hourly.status, 0) << hourly.err;  // 169 samples fit
}

// A small tank over a day: two runs of it differ in every output file.
std::string smallOperation(double initialTemp) {
  return "title = \"day " + std::to_string(initialTemp) +
         "\"\n[tank]\ntank_volume = 50.0\nwater_depth = 3.0\nnodes = 10\ninitial_temp = " +
         std::to_string(initialTemp) +
         "\n[top_port]\ninlet_size = 0.2\n[bottom_port]\ninlet_size = 0.2\n"
         "[schedule]\nfile = \"s.csv\"\noutput_interval = 1800\n";
}
constexpr const char* kSmallSchedule = "time_h,flow_rate,inlet_temp\n0,-5,6\n12,5,14\n24,0,0\n";
const std::vector<std::string> kSet = {"series.csv", "profiles.csv", "periods.csv", "ledger.json",
                                       "report.html"};

std::map<std::string, std::string> setIn(const ScratchDir& dir, const std::string& out) {
  std::map<std::string, std::string> files;
  for (const std::string& name : kSet) {
    if (dir.exists(out + "/" + name)) files[name] = dir.read(out + "/" + name);
  }
  return files;
}

// Every name under `root`, its subdirectories' too.
std::vector<std::string> everything(const std::string& root) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    names.push_back(std::filesystem::relative(e.path(), root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OperateOutputs, ASecondRunIntoTheDirectoryIsRefusedNamingTheFirst) {
  ScratchDir dir;
  dir.write("op.toml", smallOperation(10));
  dir.write("s.csv", kSmallSchedule);
  ASSERT_EQ(operate({dir.file("op.toml"), "-o", dir.file("out")}).status, 0);
  const auto before = setIn(dir, "out");
  // Another run holds the directory (as tssim-operate holds it: its lock).
  bool held = false;
  std::string failure;
  auto other = tssim::port::DirectoryLock::tryTake(
      dir.file("out"), "operate.lock", tssim::port::DirectoryLock::Kind::kExclusive, held, failure);
  ASSERT_TRUE(other) << failure;
  other->tell("process 4242, started 2026-07-01 00:00:00 UTC");
  dir.write("op.toml", smallOperation(11));
  const auto second = operate({dir.file("op.toml"), "-o", dir.file("out")});
  EXPECT_EQ(second.status, 2);
  EXPECT_NE(second.err.find("being written by another tssim-operate (process 4242, started"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(setIn(dir, "out"), before);
  other.reset();
  EXPECT_EQ(operate({dir.file("op.toml"), "-o", dir.file("out")}).status, 0);
  EXPECT_NE(setIn(dir, "out"), before);
}

TEST(OperateOutputs, TakesOnlyItsOwnDirectories) {
  ScratchDir dir;
  dir.write("op.toml", smallOperation(10));
  dir.write("s.csv", kSmallSchedule);
  const std::string op = dir.file("op.toml");
  // A study's directory, its own files and the directories in it: never, --force or not.
  std::filesystem::create_directories(dir.file("study/charts"));
  dir.write("study/sweep.db", "a study");
  dir.write("study/report.html", "the study's report");
  for (const char* out : {"study", "study/charts", "study/"}) {
    for (const bool force : {false, true}) {
      std::vector<std::string> args{op, "-o", dir.file(out)};
      if (force) args.push_back("--force");
      const auto run = operate(args);
      EXPECT_EQ(run.status, 2) << out;
      EXPECT_NE(run.err.find("is a study's"), std::string::npos) << run.err;
    }
  }
  EXPECT_EQ(dir.read("study/report.html"), "the study's report");
  EXPECT_EQ(everything(dir.file("study")),
            (std::vector<std::string>{"charts", "report.html", "sweep.db"}));
  // Another program's files: only with --force, and kept.
  std::filesystem::create_directory(dir.file("theirs"));
  dir.write("theirs/notes.txt", "mine");
  const auto refused = operate({op, "-o", dir.file("theirs")});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("did not write"), std::string::npos) << refused.err;
  EXPECT_EQ(everything(dir.file("theirs")), std::vector<std::string>{"notes.txt"});
  ASSERT_EQ(operate({op, "-o", dir.file("theirs"), "--force"}).status, 0);
  EXPECT_EQ(dir.read("theirs/notes.txt"), "mine");
  EXPECT_EQ(setIn(dir, "theirs").size(), kSet.size());
  // Its own directory again, with a file the user put there: kept, nothing else left.
  dir.write("theirs/more.txt", "also mine");
  ASSERT_EQ(operate({op, "-o", dir.file("theirs")}).status, 0);
  EXPECT_EQ(dir.read("theirs/more.txt"), "also mine");
  EXPECT_EQ(everything(dir.file("theirs")),
            (std::vector<std::string>{"ledger.json", "more.txt", "notes.txt", "operate.lock",
                                      "periods.csv", "profiles.csv", "report.html",
                                      "series.csv"}));
  // A file is not a directory; an empty directory is taken.
  dir.write("plain", "x");
  EXPECT_EQ(operate({op, "-o", dir.file("plain")}).status, 2);
  std::filesystem::create_directory(dir.file("empty"));
  EXPECT_EQ(operate({op, "-o", dir.file("empty")}).status, 0);
}

TEST(OperateOutputs, AFileSizeLimitEndsTheRunWithAMessageAndTheEarlierSet) {
  ScratchDir dir;
  dir.write("op.toml", smallOperation(10));
  dir.write("s.csv", kSmallSchedule);
  ASSERT_EQ(operate({dir.file("op.toml"), "-o", dir.file("out")}).status, 0);
  const auto before = setIn(dir, "out");
  const auto names = everything(dir.path());
  dir.write("op.toml", smallOperation(11));
  // 4 KB at most a file: the profiles pass it.
  const auto run = tssim_test::runProgram(
      "/bin/sh", "/",
      {"-c", "ulimit -f 4 && exec \"$0\" \"$@\"", TSSIM_OPERATE_BINARY, dir.file("op.toml"), "-o",
       dir.file("out")});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("file size limit"), std::string::npos) << run.err;
  EXPECT_EQ(setIn(dir, "out"), before);
  EXPECT_EQ(everything(dir.path()), names);  // no temporary left
}

// The run killed at every call that writes, renames or removes: the
// directory holds the earlier set or the new one, each whole.
TEST(OperateOutputsSurvive, AKillAtAnyPointOfTheCommit) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  // The leak checker of a sanitized build cannot run under a tracer, and
  // would fail every traced run that ends well.
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  ScratchDir dir;
  dir.write("s.csv", kSmallSchedule);
  dir.write("new.toml", smallOperation(11));
  dir.write("old.toml", smallOperation(10));
  ASSERT_EQ(operate({dir.file("new.toml"), "-o", dir.file("new")}).status, 0);
  const auto fresh = setIn(dir, "new");
  int kills = 0;
  for (const char* call : {"fsync", "rename", "renameat2", "unlink", "unlinkat", "rmdir",
                           "linkat", "mkdir", "write", "close"}) {
    for (int n = 1;; ++n) {
      std::filesystem::remove_all(dir.file("out"));
      ASSERT_EQ(operate({dir.file("old.toml"), "-o", dir.file("out")}).status, 0);
      const auto old = setIn(dir, "out");
      const std::string inject = std::string("inject=") + call + ":signal=KILL:when=" +
                                 std::to_string(n);
      const auto run = tssim_test::runProgram(
          "/usr/bin/strace", "/",
          {"-o", "/dev/null", "-e", std::string("trace=") + call, "-e", inject,
           TSSIM_OPERATE_BINARY, dir.file("new.toml"), "-o", dir.file("out")});
      const auto now = setIn(dir, "out");
      EXPECT_TRUE(now == old || now == fresh) << call << " #" << n;
      if (run.status == 0) break;
      ++kills;
      ASSERT_LT(n, 2000) << call;
    }
  }
  EXPECT_GT(kills, 20);
  // The next run clears what the killed ones left.
  ASSERT_EQ(operate({dir.file("new.toml"), "-o", dir.file("out")}).status, 0);
  EXPECT_EQ(setIn(dir, "out"), fresh);
  for (const std::string& name : everything(dir.path())) {
    EXPECT_EQ(name.find(".tssim-operate-"), std::string::npos) << name;
  }
}

// A full disk leaves the earlier set whole, and nothing of the run's own; a directory that is a mount point (its
// parent another file system) is written too. On a small tmpfs (root only).
TEST(OperateOutputsSurvive, AFullDiskOrAMountPoint) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  ScratchDir dir;
  const std::string small = dir.file("small");
  std::filesystem::create_directories(small);
  // The example week's files are some 2.2 MB: room for two sets.
  if (::mount("tssim-test", small.c_str(), "tmpfs", 0, "size=6m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{small};
  const std::string week = std::string(TSSIM_EXAMPLES_DIR) + "/operation/week.toml";
  // The mount point itself, twice: its set replaced on its own file system.
  for (int k = 0; k < 2; ++k) ASSERT_EQ(operate({week, "-o", small}).status, 0) << k;
  EXPECT_EQ(setIn(dir, "small").size(), kSet.size());
  for (const auto& e : std::filesystem::directory_iterator(small)) {
    std::filesystem::remove_all(e.path());
  }
  // A directory in it, then again with room for one set only.
  ASSERT_EQ(operate({week, "-o", small + "/out"}).status, 0);
  const auto before = setIn(dir, "small/out");
  const auto names = everything(small);
  dir.write("small/filler", std::string(2 << 20, 'x'));
  ASSERT_EQ(std::filesystem::file_size(small + "/filler"), 2u << 20);
  const auto full = operate({week, "-o", small + "/out"});
  std::filesystem::remove(small + "/filler");
  // Refused before it begins (the outputs' estimate against the free
  // space), or failed as it writes: either way as it was.
  EXPECT_TRUE(full.status == 1 || full.status == 2) << full.status;
  EXPECT_TRUE(full.err.find("the earlier outputs are as they were") != std::string::npos ||
              full.err.find("free") != std::string::npos)
      << full.err;
  EXPECT_EQ(setIn(dir, "small/out"), before);
  EXPECT_EQ(everything(small), names);  // nothing of the failed run's own
}

}  // namespace

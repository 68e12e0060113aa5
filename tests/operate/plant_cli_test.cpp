// tssim-operate with a [plant]: the example week's files agree with one
// another (the days' sums, the series' integrals, the summary), a hot
// store speaks of heating, and a plant it cannot run is refused where it
// is written; and a schedule of many periods, whose page shows the first.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/scratch.h"
#include "tssim/plant.h"

namespace {

using tssim_test::ScratchDir;

// Returns once the program has ended, with its exit status and both output streams captured. A
// test that must signal the program while it runs therefore cannot use this and spawns the binary
// itself.
tssim_test::ProgramRun operate(const std::vector<std::string>& args) {
  return tssim_test::runProgram(TSSIM_OPERATE_BINARY, "/", args);
}

// A CSV's rows as maps from the header's names.
std::vector<std::map<std::string, std::string>> table(const std::string& text) {
  return tssim_test::csvTable(text);
}

// An empty CSV field counts as 0, so a value that does not apply on a row adds nothing to a sum.
// Text that does not begin with a number makes std::stod throw, which fails the test rather than
// passing as 0.
double num(const std::string& s) {
  return s.empty() ? 0.0 : std::stod(s);
}

TEST(PlantCommand, TheExampleWeeksFilesAgreeWithOneAnother) {
  ScratchDir dir;
  const auto run =
      operate({std::string(TSSIM_EXAMPLES_DIR) + "/operation/plant.toml", "-o", dir.file("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("of cooling"), std::string::npos) << run.out;
  const nlohmann::json summary = nlohmann::json::parse(dir.read("out/summary.json"));
  const auto series = table(dir.read("out/series.csv"));
  const auto days = table(dir.read("out/days.csv"));
  ASSERT_EQ(days.size(), 7u);
  // A row every 10 minutes gives 7 × 24 × 6 = 1008 intervals, and the row at the start makes 1009.
  ASSERT_EQ(series.size(), 7u * 24 * 6 + 1);
  EXPECT_EQ(series.front().at("time"), "2026-01-05T00:00");
  EXPECT_EQ(series.back().at("time"), "2026-01-12T00:00");
  // The series' kW are means over the 10 minutes ending at each row: their
  // integrals are the totals (the tank's net of what it was charged).
  std::map<std::string, double> integral;
  for (const auto& row : series) {
    for (const char* k : {"load_kW", "tank_kW", "chiller_kW", "unmet_kW"}) {
      // A mean kW over 10 minutes is a sixth of that many kWh: 600 kW adds 100 kWh. The row at
      // time 0 is summed too, so the totals agree only if it adds nothing beyond the tolerance.
      integral[k] += num(row.at(k)) / 6;
    }
    // The 1000 kW cap is allowed one part in 10^12 for rounding, which is 1e-9 kW. The sums below
    // could hide a single row over the cap, so it is checked row by row.
    ASSERT_LE(num(row.at("chiller_kW")), 1000 * (1 + 1e-12));
  }
  // The tolerance is relative to `b` but never below 1e-9 itself, so a total of 0 can still be
  // compared: 50 000 kWh allows 5e-5, and 0 allows 1e-9. A NaN in `a` or `b` makes the comparison
  // false and so fails.
  const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
  EXPECT_TRUE(near(integral["load_kW"], summary["load_kWh"].get<double>()));
  EXPECT_TRUE(near(integral["tank_kW"],
                   summary["tank_kWh"].get<double>() - summary["charged_kWh"].get<double>()));
  EXPECT_TRUE(near(integral["chiller_kW"], summary["chiller_kWh"].get<double>()));
  EXPECT_TRUE(near(integral["unmet_kW"], summary["unmet_kWh"].get<double>()));
  // The week's store carries its load: nothing unmet, to the bit.
  EXPECT_EQ(summary["unmet_kWh"].get<double>(), 0.0);
  EXPECT_EQ(summary["unmet_hours"].get<double>(), 0.0);
  for (const auto& row : series) ASSERT_EQ(num(row.at("unmet_kW")), 0.0) << row.at("time");
  for (const auto& row : days) ASSERT_EQ(num(row.at("unmet_kWh")), 0.0) << row.at("date");
  std::map<std::string, double> sums;
  double peak = 0;
  for (const auto& d : days) {
    for (const char* k : {"load_kWh", "tank_kWh", "chiller_kWh", "unmet_kWh", "charged_kWh",
                          "loss_kWh", "cost"}) {
      sums[k] += num(d.at(k));
    }
    // A peak is the largest of the days' peaks, not their sum, so it is kept apart from `sums`. It
    // is later compared for exact equality, which holds only if days.csv and summary.json both
    // give the double back without losing digits.
    peak = std::max(peak, num(d.at("peak_chiller_kW")));
  }
  for (const char* k : {"load_kWh", "tank_kWh", "chiller_kWh", "unmet_kWh", "charged_kWh",
                        "loss_kWh"}) {
    EXPECT_TRUE(near(sums[k], summary[k].get<double>())) << k;
  }
  EXPECT_EQ(peak, summary["peak_chiller_kW"].get<double>());
  EXPECT_GT(summary["loss_kWh"].get<double>(), 0);  // heat gained by the chilled store
  // The periods say the same heat gained, positive, as every file of a plant.
  double periodsGained = 0;
  for (const auto& p : table(dir.read("out/periods.csv"))) periodsGained += num(p.at("loss_kWh"));
  // The tolerance is a fraction of the loss itself, so it relies on the loss being positive, as
  // checked above: a negative one would make the tolerance negative.
  EXPECT_NEAR(periodsGained, summary["loss_kWh"].get<double>(),
              1e-6 * summary["loss_kWh"].get<double>());
  EXPECT_LT(summary["cost"].get<double>(), summary["without_store_cost"].get<double>());
  // The ledger: what the tank's flows delivered net is what entered less what left.
  const nlohmann::json ledger = nlohmann::json::parse(dir.read("out/ledger.json"));
  EXPECT_TRUE(near(ledger["energy_in_kWh"].get<double>() - ledger["energy_out_kWh"].get<double>(),
                   summary["tank_kWh"].get<double>() - summary["charged_kWh"].get<double>()));
  // profiles.csv an hour apart, as profile_interval says.
  const auto profiles = table(dir.read("out/profiles.csv"));
  EXPECT_EQ(profiles.size(), 7u * 24 + 1);
}

// A year of an office campus's hourly load, as a designer would have it.
std::string campusYear() {
  std::string csv = "time,load_kW,return_temp_C,ambient_temp_C\n";
  // The clock time becomes a count of hours, so adding `h` steps through the year and clockText
  // turns the sum back into a date. The optional is dereferenced unchecked because the text is a
  // fixed, well-formed time.
  const double start = *tssim::clockHoursOf("2026-01-01T00:00");
  // The bound is inclusive: 8761 rows, the last at midnight on 1 January 2027, close the final
  // hour. The run then spans exactly 365 days, the count expected of days.csv.
  for (int h = 0; h <= 365 * 24; ++h) {
    // Weekdays count from Monday as 0. Day 0 gives 3, a Thursday, and 5 January, day 4, gives (4 +
    // 3) % 7 = 0, a Monday, so `weekday < 5` below means Monday to Friday.
    const int hour = h % 24, weekday = (h / 24 + 3) % 7;  // 2026-01-01 a Thursday
    // The squared sine repeats every 365 days, so the factor runs smoothly from 0.55 at day 80 up
    // to 1.0 about half a year later and back.
    const double season = 0.55 + 0.45 * std::pow(std::sin(3.141592653589793 * (h / 24.0 - 80) / 365), 2);
    const bool office = weekday < 5 && hour >= 8 && hour < 19;
    // The base load is 150 kW at every hour. Office hours add a hump that is 0 at 08:00, greatest
    // around 13:30 and falls again towards 19:00. The load cannot pass 150 + 1400 = 1550 kW, the
    // figure the return temperature is scaled by, which keeps that between about 12.1 and 13 °C.
    const double load =
        150 + (office ? 1400 * season * std::pow(std::sin(3.141592653589793 * (hour - 8) / 11.0), 2) : 0);
    char row[160];
    std::snprintf(row, sizeof row, "%s,%.1f,%.2f,%.1f\n", tssim::clockText(start + h).c_str(), load,
                  12 + load / 1550, 10 + 12 * season);
    csv += row;
  }
  return csv;
}

TEST(PlantCommand, AYearOfTwoStrategiesKeepsItsFilesTogetherAndItsChillerWithinItsCaps) {
  ScratchDir dir;
  // One load file serves both strategies. It lies beside their TOML files because these name it
  // without a directory.
  dir.write("campus-year.csv", campusYear());
  std::ifstream in(std::string(TSSIM_EXAMPLES_DIR) + "/operation/plant.toml");
  std::stringstream example;
  example << in.rdbuf();
  for (const std::string strategy : {"load_levelling", "demand_limit"}) {
    std::string toml = example.str();
    // Replaces the first occurrence of `from` in this strategy's own copy of the example, so edits
    // do not carry over to the next one. If the example no longer holds that text the test fails
    // instead of quietly running an unedited plant. ASSERT_NE returns from the lambda alone, so
    // the test goes on after recording the failure.
    const auto edit = [&](const std::string& from, const std::string& to) {
      const size_t at = toml.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      toml.replace(at, from.size(), to);
    };
    edit("campus-week.csv", "campus-year.csv");
    edit("strategy = \"full_storage\"", "strategy = \"" + strategy + "\"");
    // The two added keys follow capacity_kW directly because a TOML key belongs to the table whose
    // header stands last above it. Both strategies are given the limit, but the loop below holds
    // only demand_limit to it.
    edit("capacity_kW = 1000.0", "capacity_kW = 1200.0\nlimit_kW = 400.0\npeak_windows = [\"Mon-Fri 12:00-18:00\"]");
    dir.write(strategy + ".toml", toml);
    const auto run = operate({dir.file(strategy + ".toml"), "-o", dir.file(strategy)});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json summary = nlohmann::json::parse(dir.read(strategy + "/summary.json"));
    const nlohmann::json ledger = nlohmann::json::parse(dir.read(strategy + "/ledger.json"));
    const auto series = table(dir.read(strategy + "/series.csv"));
    const auto days = table(dir.read(strategy + "/days.csv"));
    const auto months = table(dir.read(strategy + "/months.csv"));
    // The closing row at midnight on 1 January 2027 must not open a 366th day, nor a 13th month
    // below.
    ASSERT_EQ(days.size(), 365u) << strategy;
    ASSERT_EQ(months.size(), 12u) << strategy;
    const auto near = [](double a, double b) {
      return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
    };
    const tssim::ClockWindow peak = *tssim::parseClockWindow("Mon-Fri 12:00-18:00", nullptr);
    std::map<std::string, double> integral;
    for (const auto& row : series) {
      for (const char* k : {"load_kW", "tank_kW", "chiller_kW", "unmet_kW"}) {
        integral[k] += num(row.at(k)) / 6;
      }
      const double chiller = num(row.at("chiller_kW"));
      ASSERT_LE(chiller, 1200 * (1 + 1e-12)) << strategy << " " << row.at("time");
      // The 10 minutes ending at the row, wholly within a peak window.
      const double end = *tssim::clockHoursOf(row.at("time"));
      // A row's kW is a mean, so an interval partly outside the window may rightly pass the limit.
      // Both ends are tested, moved inwards by 1e-9 h so that rounding or a window's exact edge
      // cannot decide. The row at 12:00 covers 11:50 to 12:00 and is skipped, those from 12:10 to
      // 18:00 are held to 400 kW, and 18:10 is skipped again.
      if (strategy == "demand_limit" && tssim::inWindows({peak}, end - 1.0 / 6 + 1e-9) &&
          tssim::inWindows({peak}, end - 1e-9)) {
        ASSERT_LE(chiller, 400 * (1 + 1e-12)) << row.at("time");
      }
    }
    for (const char* k : {"load", "chiller", "unmet"}) {
      EXPECT_TRUE(near(integral[std::string(k) + "_kW"], summary[std::string(k) + "_kWh"].get<double>()))
          << strategy << " " << k;
    }
    // The tank's column holds discharge and charge with opposite signs, while the summary keeps
    // them as two positive totals. The difference is what both the series and the ledger can be
    // compared with.
    const double net = summary["tank_kWh"].get<double>() - summary["charged_kWh"].get<double>();
    EXPECT_TRUE(near(integral["tank_kW"], net)) << strategy;
    EXPECT_TRUE(near(ledger["energy_in_kWh"].get<double>() - ledger["energy_out_kWh"].get<double>(), net))
        << strategy;
    // Days and months divide the same run, so each table must add up to the summary by itself. An
    // hour booked to the wrong month would still pass here; one lost or counted twice would not.
    for (const auto* rows : {&days, &months}) {
      std::map<std::string, double> sums;
      for (const auto& d : *rows) {
        for (const char* k : {"load_kWh", "tank_kWh", "chiller_kWh", "unmet_kWh", "unmet_hours",
                              "charged_kWh", "loss_kWh", "chiller_electric_kWh"}) {
          sums[k] += num(d.at(k));
        }
      }
      for (const auto& [k, v] : sums) {
        EXPECT_TRUE(near(v, summary[k].get<double>())) << strategy << " " << k;
      }
    }
    EXPECT_LE(summary["peak_chiller_kW"].get<double>(), 1200);
  }
}

const char* kHotStore = R"(title = "A hot store"
[tank]
tank_volume = 100.0
water_depth = 5.0
nodes = 40
loss_coefficient = 0.5
ambient_temp = 15.0
[top_port]
inlet_size = 0.2
[bottom_port]
inlet_size = 0.2
[plant]
load = "load.csv"
start = "2026-03-02T00:00"
strategy = "chiller_priority"
supply_limit_temp = 60.0
design_return_temp_C = 40.0
[plant.heater]
capacity_kW = 150.0
supply_temp_C = 70.0
charging_windows = ["00:00-06:00"]
)";

// The files of an output directory but its lock (which names its holder).
std::vector<std::string> namesIn(const std::string& dir) {
  // Lists the directory's direct entries, subdirectories included, in whatever order the file
  // system gives, so callers must not rely on the order. A directory that does not exist makes the
  // iterator throw.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename() != "operate.lock") names.push_back(e.path().filename().string());
  }
  return names;
}

// A year's schedule: the week's daily cycle, a row an hour.
std::string scheduleYear() {
  std::string csv = "time_h,flow_rate,inlet_temp\n";
  for (int h = 0; h <= 24 * 365; ++h) {
    const int d = h % 24;
    // Each day has -25 for hours 0 to 7, 0 at hour 8, 22 for hours 9 to 17 and 0 until midnight.
    // The last row, at hour 8760, would otherwise be a -25 row; it is set to 0 so that the
    // schedule ends standing.
    const int q = h == 24 * 365 ? 0 : d < 8 ? -25 : d >= 9 && d < 18 ? 22 : 0;
    csv += std::to_string(h) + "," + std::to_string(q) + "," + (q < 0 ? "5" : q > 0 ? "13" : "0") + "\n";
  }
  return csv;
}

// A year at 5-s steps (a plant's, a schedule's), run where the week's files
// are, hears a Ctrl-C (a termination request likewise): it stops, says so,
// exits 130 and leaves the week's files as they were, with nothing beside
// them but the lock.
TEST(PlantCommand, AStopRequestEndsTheRunAndLeavesTheEarlierFilesWhole) {
  struct Case {
    const char* example;  // the week, in examples/operation
    const char* file;     // its rows' file, and the year's in its place
    std::string (*year)();
  };
  for (const Case& c : {Case{"plant.toml", "campus-week.csv", campusYear},
                        Case{"week.toml", "week.csv", scheduleYear}}) {
    for (const int signal : {SIGINT, SIGTERM}) {
      ScratchDir dir;
      // The week's run fills `out` first, and the run to be stopped is pointed at the same
      // directory. Without an earlier set in place there would be nothing to show that stopping
      // leaves it alone.
      const auto week =
          operate({std::string(TSSIM_EXAMPLES_DIR) + "/operation/" + c.example, "-o", dir.file("out")});
      ASSERT_EQ(week.status, 0) << week.err;
      std::map<std::string, std::string> before;
      for (const std::string& name : namesIn(dir.file("out"))) {
        before[name] = dir.read("out/" + name);
      }
      dir.write("year.csv", c.year());
      std::ifstream in(std::string(TSSIM_EXAMPLES_DIR) + "/operation/" + c.example);
      std::stringstream example;
      example << in.rdbuf();
      std::string toml = example.str();
      toml.replace(toml.find(c.file), std::string(c.file).size(), "year.csv");
      // The 9 is the length of "step = 60". Like the edit above, this throws std::out_of_range if
      // the example no longer holds the text, since find then gives npos.
      toml.replace(toml.find("step = 60"), 9, "step = 5");
      dir.write("year.toml", toml);

      std::vector<std::string> args{TSSIM_OPERATE_BINARY, dir.file("year.toml"), "-o",
                                    dir.file("out")};
      // The pointers lead into the strings of `args`, so that vector must stay alive and unchanged
      // until the spawn. posix_spawn needs the null pointer that ends the list.
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      // Standard error goes to a file, to be read after the program has ended. With no pipe to
      // drain, the program cannot block on a full one while the test sleeps or waits.
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, dir.file("err.txt").c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      pid_t pid = -1;
      ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
      posix_spawn_file_actions_destroy(&actions);
      // Half a second lets the program install its signal handling and get into the run. A signal
      // sent too early would kill it outright, and a run already finished would exit 0; the checks
      // below fail in either case.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const auto asked = std::chrono::steady_clock::now();
      kill(pid, signal);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
      // The exit status means something only if the program ended by exiting, so this comes first
      // and stops the test. The expected 130 is the shell's 128 + 2 for an interrupt, and is
      // wanted for SIGTERM as well, not 143.
      ASSERT_TRUE(WIFEXITED(status)) << c.example << ": ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 130) << c.example << ": " << dir.read("err.txt");
      EXPECT_NE(dir.read("err.txt").find("stopped at"), std::string::npos) << dir.read("err.txt");
      EXPECT_LT(seconds, 2.0) << c.example;
      std::map<std::string, std::string> after;
      for (const std::string& name : namesIn(dir.file("out"))) {
        after[name] = dir.read("out/" + name);
      }
      // Comparing the maps covers names and contents together: a file missing, added or changed by
      // a byte makes them differ.
      EXPECT_TRUE(after == before) << c.example << ": the week's files changed";
      // The stopped run's own directory beside them is gone.
      for (const std::string& name : namesIn(dir.path())) {
        EXPECT_EQ(name.find("tssim-operate"), std::string::npos) << name;
      }
    }
  }
}

TEST(PlantCommand, AHotStoreSpeaksOfHeatingAndItsHeater) {
  ScratchDir dir;
  dir.write("hot.toml", kHotStore);
  std::string load = "time_h,load_kW,return_temp_C\n";
  // From 07:00 to 10:00 the load is 400 kW against a heater of 150 kW, so some 250 kW must come
  // from the tank if it is to be met. At 60 kW the heater has capacity to spare. Hours 0 to 48
  // make two whole days, the count expected of days.csv.
  for (int h = 0; h <= 48; ++h) load += std::to_string(h) + "," + (h % 24 >= 7 && h % 24 < 10 ? "400" : "60") + ",40\n";
  dir.write("load.csv", load);
  const auto run = operate({dir.file("hot.toml"), "-o", dir.file("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("of heating"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("heat lost"), std::string::npos) << run.out;
  const nlohmann::json summary = nlohmann::json::parse(dir.read("out/summary.json"));
  EXPECT_TRUE(summary.contains("heater_kWh"));
  EXPECT_FALSE(summary.contains("chiller_kWh"));
  EXPECT_GT(summary["loss_kWh"].get<double>(), 0);  // heat lost by the hot store
  EXPECT_GT(summary["tank_kWh"].get<double>(), 0);
  EXPECT_EQ(summary["store"], "hot");
  EXPECT_NE(dir.read("out/series.csv").find(",heater_kW,"), std::string::npos);
  const auto days = table(dir.read("out/days.csv"));
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].at("date"), "2026-03-02");
  // Charged unless told: at its supply temperature; or at a temperature given.
  EXPECT_EQ(table(dir.read("out/series.csv")).front().at("mean_temp_C"), "70");
  std::string cold = kHotStore;
  // Replacing 0 characters inserts the line before the heater's header, which makes `initial` the
  // last key of [plant]. Placed after that header it would belong to [plant.heater].
  cold.replace(cold.find("[plant.heater]"), 0, "initial = 45.0\n");
  dir.write("cold.toml", cold);
  ASSERT_EQ(operate({dir.file("cold.toml"), "-o", dir.file("cold")}).status, 0);
  EXPECT_EQ(table(dir.read("cold/series.csv")).front().at("mean_temp_C"), "45");
}

TEST(PlantCommand, ALoadOfClockTimesSetsTheClockAndStartIsThenRefused) {
  ScratchDir dir;
  std::string toml = kHotStore;
  dir.write("start.toml", toml);
  // start.toml was written before this and keeps its `start`, while hot.toml goes without. Both
  // read the same load.csv, so the key alone decides between the run that succeeds and the one
  // refused at the end.
  toml.erase(toml.find("start = "), std::string("start = \"2026-03-02T00:00\"\n").size());
  dir.write("hot.toml", toml);
  // Times with an offset (the clock's first): the days follow the first row's clock.
  dir.write("load.csv",
            "time,load_kW,return_temp_C\n2026-03-28T22:00+01:00,60,40\n"
            "2026-03-29T03:00+02:00,60,40\n2026-03-29T12:00+02:00,60,40\n");
  const auto run = operate({dir.file("hot.toml"), "-o", dir.file("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto series = table(dir.read("out/series.csv"));
  EXPECT_EQ(series.front().at("time"), "2026-03-28T22:00");
  // 12:00+02:00 is 10:00 UTC, which is 11:00 on the first row's +01:00 clock. The run begins at
  // 21:00 UTC the evening before and crosses that clock's midnight once, hence two days.
  EXPECT_EQ(series.back().at("time"), "2026-03-29T11:00");  // 13 h after, on the first clock
  const auto days = table(dir.read("out/days.csv"));
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[1].at("date"), "2026-03-29");
  const auto refused = operate({dir.file("start.toml"), "-o", dir.file("again")});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("start is for a load in hours"), std::string::npos) << refused.err;
}

// A plant whose tank leaves the span of every temperature it starts at,
// takes in or loses heat to (the ranges' ends together: a 0.1 m column of
// 1000 cells at -9 °C under 100 W/(m² K) from a 109 °C ambient, an hour's
// step): said where it happened, exit 1, no outputs written.
TEST(PlantCommand, ARunThatLeavesItsSpanStopsWithExit1AndWritesNothing) {
  ScratchDir dir;
  dir.write("span.toml", R"([tank]
tank_volume = 0.01
water_depth = 0.1
nodes = 1000
diffusivity = 10.0
initial_temp = -9.0
loss_coefficient = 100.0
ambient_temp = 109.0
[top_port]
inlet_size = 0.01
[bottom_port]
inlet_size = 0.01
[plant]
load = "load.csv"
strategy = "chiller_priority"
initial = "tank"
supply_limit_temp = -5.0
design_return_temp_C = 0.0
step = 3600
output_interval = 86400
[plant.chiller]
capacity_kW = 10.0
supply_temp_C = -9.0
)");
  // The load is zero for 30 days, so the run does not depend on a demand to leave its span, and
  // the 7.5 h it reports lies far from the end.
  dir.write("load.csv", "time_h,load_kW,return_temp_C\n0,0,0\n720,0,0\n");
  const auto run = operate({dir.file("span.toml"), "-o", dir.file("out")});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("span.toml: at 7.5 h a cell's temperature left -9 to 109 °C, the span of "
                         "every temperature the tank starts at, takes in or loses heat to"),
            std::string::npos)
      << run.err;
  // The listing throws if `out` is absent, so this also requires that the directory was made and
  // then left with nothing but, at most, its lock.
  EXPECT_EQ(namesIn(dir.file("out")), std::vector<std::string>{});
}

TEST(PlantCommand, APlantItCannotRunIsRefusedWhereItIsWritten) {
  struct Case {
    std::string edit, from, to, says;
  } cases[] = {
      {"strategy", "strategy = \"chiller_priority\"", "strategy = \"cheapest\"",
       "hot.toml:15:12: strategy is"},
      {"a heater below", "supply_temp_C = 70.0", "supply_temp_C = 30.0", "a heater supplies above"},
      {"a window", "[\"00:00-06:00\"]", "[\"0-6\"]", "is not HH:MM-HH:MM"},
      {"both", "[plant]\n", "[schedule]\nfile = \"s.csv\"\n[plant]\n", "not both"},
      {"a limit outside", "supply_limit_temp = 60.0", "supply_limit_temp = 75.0",
       "hot.toml:16:21: the supply limit must lie between"},
      {"no capacity", "capacity_kW = 150.0", "capacity_kW = -1.0",
       "hot.toml:19:15: the heater's capacity must be a positive number of kW"},
      {"a day's interval", "[plant]\n", "[plant]\ndemand_interval_min = 0\n",
       "hot.toml:13:23: demand_interval_min must be from 1 to 1440 minutes"},
      {"a tank too deep", "water_depth = ", "water_depth = 1e9 # ",
       "hot.toml:4:15: the water depth must be from"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string text = kHotStore;
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.edit;
    // One edit a case, made on a fresh copy, so a refusal has a single cause. The case with both
    // tables names an s.csv that is never written, so its message must not depend on that file
    // being there.
    text.replace(at, c.from.size(), c.to);
    dir.write("hot.toml", text);
    dir.write("load.csv", "time_h,load_kW,return_temp_C\n0,10,40\n24,10,40\n");
    const auto run = operate({dir.file("hot.toml"), "-o", dir.file("out")});
    EXPECT_EQ(run.status, 2) << c.edit;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.edit << ": " << run.err;
  }
}

TEST(OperateReport, ASchedulesPageShowsItsFirstPeriodsAndPeriodsCsvHoldsAll) {
  ScratchDir dir;
  std::string toml = R"(
[tank]
tank_volume = 200.0
water_depth = 4.0
nodes = 20
initial_temp = 12.0
[top_port]
inlet_size = 0.2
[bottom_port]
inlet_size = 0.2
[schedule]
file = "flip.csv"
output_interval = 3600
)";
  dir.write("flip.toml", toml);
  // A flow that turns every three minutes: a period a row.
  std::string csv = "time_h,flow_rate,inlet_temp\n";
  const int rows = 3000;
  for (int k = 0; k < rows; ++k) {
    // Even rows flow at -10 and odd ones at 10, so no two neighbours can merge into one period.
    // Steps of 0.05 h are exact in the six decimals std::to_string prints, which keeps the times
    // rising.
    csv += std::to_string(k * 0.05) + (k % 2 ? ",10,13\n" : ",-10,5\n");
  }
  // The closing row, at 150 h with no flow, ends the last period without starting another: 3001
  // rows make 3000 periods.
  csv += std::to_string(rows * 0.05) + ",0,13\n";
  dir.write("flip.csv", csv);
  const auto run = operate({dir.file("flip.toml"), "-o", dir.file("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto periods = table(dir.read("out/periods.csv"));
  EXPECT_EQ(periods.size(), static_cast<size_t>(rows));
  // The page's data: the first 500 periods, and how many there are.
  const std::string page = dir.read("out/report.html");
  const std::string open = "type=\"application/json\">";
  const size_t from = page.find(open);
  ASSERT_NE(from, std::string::npos);
  const size_t to = page.find("</script>", from);
  // The JSON lies between the end of the opening tag and the first closing tag after it. Parsing
  // throws on anything cut short, so this also shows that no text in the data ends the script
  // element early.
  const nlohmann::json data = nlohmann::json::parse(page.substr(from + open.size(), to - from - open.size()));
  EXPECT_EQ(data["periods"].size(), 500u);
  // The full count, 3000, stands beside the 500 periods given, so the page's data reveals that the
  // list is not complete.
  EXPECT_EQ(data["periodCount"], rows);
}

}  // namespace

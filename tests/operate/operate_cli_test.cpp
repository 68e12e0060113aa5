// tssim-operate as a user runs it: the example week, its files and their
// meaning, and schedules it refuses with their position and exit 2.

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/scratch.h"

namespace {

using tssim_test::ScratchDir;

tssim_test::ProgramRun operate(const std::vector<std::string>& args) {
  return tssim_test::runProgram(TSSIM_OPERATE_BINARY, "/", args);
}

std::vector<std::vector<std::string>> csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string f; std::getline(cells, f, ',');) fields.push_back(f);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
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
  EXPECT_EQ(profiles.size(), series.size());
  const auto periods = csv(dir.read("out/periods.csv"));
  EXPECT_EQ(periods[1][2], "up");  // the night's charge: in at the bottom
  EXPECT_EQ(periods[3][2], "down");
  EXPECT_NE(periods[3][7], "");  // the day's discharge passed 9 °C
  const std::string page = dir.read("out/report.html");
  EXPECT_NE(page.find("<svg"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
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
       "s.csv:2:3: flow_rate must be a number, not 'ten'"},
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

}  // namespace

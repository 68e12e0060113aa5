// tssim-operate with a [plant]: the example week's files agree with one
// another (the days' sums, the series' integrals, the summary), a hot
// store speaks of heating, and a plant it cannot run is refused where it
// is written.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/scratch.h"

namespace {

using tssim_test::ScratchDir;

tssim_test::ProgramRun operate(const std::vector<std::string>& args) {
  return tssim_test::runProgram(TSSIM_OPERATE_BINARY, "/", args);
}

// A CSV's rows as maps from the header's names.
std::vector<std::map<std::string, std::string>> table(const std::string& text) {
  std::vector<std::map<std::string, std::string>> rows;
  std::istringstream in(text);
  std::vector<std::string> header;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string f; std::getline(cells, f, ',');) fields.push_back(f);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    if (header.empty()) {
      header = fields;
      continue;
    }
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
    rows.push_back(row);
  }
  return rows;
}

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
  ASSERT_EQ(series.size(), 7u * 24 * 6 + 1);
  EXPECT_EQ(series.front().at("time"), "2026-01-05T00:00");
  EXPECT_EQ(series.back().at("time"), "2026-01-12T00:00");
  // The series' kW are means over the 10 minutes ending at each row: their
  // integrals are the totals (the tank's net of what it was charged).
  std::map<std::string, double> integral;
  for (const auto& row : series) {
    for (const char* k : {"load_kW", "tank_kW", "chiller_kW", "unmet_kW"}) {
      integral[k] += num(row.at(k)) / 6;
    }
    ASSERT_LE(num(row.at("chiller_kW")), 1000 * (1 + 1e-12));
  }
  const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
  EXPECT_TRUE(near(integral["load_kW"], summary["load_kWh"].get<double>()));
  EXPECT_TRUE(near(integral["tank_kW"],
                   summary["tank_kWh"].get<double>() - summary["charged_kWh"].get<double>()));
  EXPECT_TRUE(near(integral["chiller_kW"], summary["chiller_kWh"].get<double>()));
  EXPECT_TRUE(near(integral["unmet_kW"], summary["unmet_kWh"].get<double>()));
  std::map<std::string, double> sums;
  double peak = 0;
  for (const auto& d : days) {
    for (const char* k : {"load_kWh", "tank_kWh", "chiller_kWh", "unmet_kWh", "charged_kWh",
                          "loss_kWh", "cost"}) {
      sums[k] += num(d.at(k));
    }
    peak = std::max(peak, num(d.at("peak_chiller_kW")));
  }
  for (const char* k : {"load_kWh", "tank_kWh", "chiller_kWh", "unmet_kWh", "charged_kWh",
                        "loss_kWh"}) {
    EXPECT_TRUE(near(sums[k], summary[k].get<double>())) << k;
  }
  EXPECT_EQ(peak, summary["peak_chiller_kW"].get<double>());
  EXPECT_GT(summary["loss_kWh"].get<double>(), 0);  // heat gained by the chilled store
  EXPECT_LT(summary["cost"].get<double>(), summary["without_store_cost"].get<double>());
  // The ledger: what the tank's flows delivered net is what entered less what left.
  const nlohmann::json ledger = nlohmann::json::parse(dir.read("out/ledger.json"));
  EXPECT_TRUE(near(ledger["energy_in_kWh"].get<double>() - ledger["energy_out_kWh"].get<double>(),
                   summary["tank_kWh"].get<double>() - summary["charged_kWh"].get<double>()));
  // profiles.csv an hour apart, as profile_interval says.
  const auto profiles = table(dir.read("out/profiles.csv"));
  EXPECT_EQ(profiles.size(), 7u * 24 + 1);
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

TEST(PlantCommand, AHotStoreSpeaksOfHeatingAndItsHeater) {
  ScratchDir dir;
  dir.write("hot.toml", kHotStore);
  std::string load = "time_h,load_kW,return_temp_C\n";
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
}

TEST(PlantCommand, APlantItCannotRunIsRefusedWhereItIsWritten) {
  struct Case {
    std::string edit, from, to, says;
  } cases[] = {
      {"strategy", "strategy = \"chiller_priority\"", "strategy = \"cheapest\"", "hot.toml:15:12: strategy is"},
      {"a heater below", "supply_temp_C = 70.0", "supply_temp_C = 30.0", "a heater supplies above"},
      {"a window", "[\"00:00-06:00\"]", "[\"0-6\"]", "is not HH:MM-HH:MM"},
      {"both", "[plant]\n", "[schedule]\nfile = \"s.csv\"\n[plant]\n", "not both"},
      {"a limit outside", "supply_limit_temp = 60.0", "supply_limit_temp = 75.0",
       "the supply limit must lie between"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string text = kHotStore;
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.edit;
    text.replace(at, c.from.size(), c.to);
    dir.write("hot.toml", text);
    dir.write("load.csv", "time_h,load_kW,return_temp_C\n0,10,40\n24,10,40\n");
    const auto run = operate({dir.file("hot.toml"), "-o", dir.file("out")});
    EXPECT_EQ(run.status, 2) << c.edit;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.edit << ": " << run.err;
  }
}

}  // namespace

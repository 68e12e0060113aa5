// The rows of a study a designer acts on: each row's checks against what
// tssim-check says of the same case, the best designs and their conditions.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "sweep/sweep_support.h"
#include "tssim/tssim.h"

namespace {

using namespace tssim_test::sweep_support;

// The value of `name` in a row, by the header.
std::string column(const std::vector<std::string>& header, const std::vector<std::string>& row,
                   const std::string& name) {
  // The search is linear over the header, so a test names its columns and does not depend on their
  // order. A name the header lacks records a failure but does not stop the test: the caller
  // carries on with an empty string.
  for (size_t i = 0; i < header.size(); ++i) {
    // A row shorter than its header reads as an empty cell instead of being indexed past its end.
    if (header[i] == name) return i < row.size() ? row[i] : "";
  }
  ADD_FAILURE() << "no column " << name;
  return "";
}

// A case table of case files' texts (the `ts` of each).
template <class Rows>
std::string caseTable(const Rows& rows) {
  std::string table =
      "inlet_shape,nodes,steps,initial_temp,inlet_temp,supply_limit_temp,flow_rate,tank_volume,"
      "water_depth,inlet_size,weir_width,diffusivity\n";
  for (const auto& k : rows) {
    std::string row = k.ts;
    for (char& c : row) c = c == ' ' ? ',' : c;
    table += row + "\n";
  }
  return table;
}

TEST(SweepRowChecks, AgreeWithTssimCheckForEachKindOfRow) {
  struct Known {
    const char* ts;
    const char* flags;
  };
  const std::vector<Known> known = {
      {"0 100 300 15 5 10 36 200 4 0.2 0 0.01", ""},
      {"0 100 10000 15 5 10 36 200 4 0.2 0 0.36", "heat_balance"},
      {"0 100 6667 15 5 10 54 200 4 0.1 0 0.36", "heat_balance outlet_stuck no_limit"},
      {"0 100 2000 15 5 10 36 200 4 0.2 0 0",
       "marginal overshoot heat_balance outlet_stuck no_limit"},
      {"0 50 1000 15 5 10 36 200 4 0.2 0 0.001", "overshoot heat_balance no_limit"},
      {"0 100 600 15 5 10 36 200 4 0.2 0 0.05", "unstable overshoot"},  // diverges
      {"0 1001 10000 15 5 10 36 200 4 0.2 0 0.36", ""},                 // refused at once
  };
  ScratchDir dir;
  dir.write("cases.csv", caseTable(known));
  const ProgramRun run = sweep({"run", dir.file("cases.csv"), "-o", dir.file("out"), "--no-charts",
                                "--allow-unstable", "--keep-files", "--model", "seed"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = lines(dir.read("out/results.csv"));
  ASSERT_EQ(rows.size(), known.size() + 1);
  const auto header = fields(rows[0]);
  for (size_t i = 0; i < known.size(); ++i) {
    const auto row = fields(rows[i + 1]);
    const auto at = [&](const char* name) { return column(header, row, name); };
    EXPECT_EQ(at("flags"), known[i].flags) << known[i].ts;
    // tssim-check on the same case file.
    char name[32];
    std::snprintf(name, sizeof name, "%06zu", i + 1);
    const ProgramRun check =
        tssim_test::runProgram(TSSIM_CHECK_BINARY, dir.file(std::string("out/cases/") + name),
                               {"--json", "--model", "seed"});
    const nlohmann::json j = nlohmann::json::parse(check.out);
    if (!j.contains("stability")) {
      EXPECT_EQ(at("stability"), "") << known[i].ts;
      EXPECT_EQ(at("min_theta"), "");
      continue;
    }
    EXPECT_EQ(at("stability"), j["stability"]["verdict"]) << known[i].ts;
    EXPECT_NEAR(std::stod(at("diffusion_number")), j["stability"]["diffusion_number"].get<double>(),
                1e-5);
    EXPECT_NEAR(std::stod(at("courant")), j["stability"]["courant"].get<double>(), 1e-6);
    const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-5 * std::fabs(b); };
    EXPECT_TRUE(near(std::stod(at("min_theta")), j["bounds"]["min_theta"].get<double>()))
        << known[i].ts;
    EXPECT_TRUE(near(std::stod(at("max_theta")), j["bounds"]["max_theta"].get<double>()));
    if (j.contains("energy")) {
      EXPECT_TRUE(near(std::stod(at("heat_residual")), j["energy"]["residual"].get<double>()))
          << known[i].ts;
      EXPECT_EQ(at("limit_reached"), j["figures"]["Etas"].get<double>() > 0 ? "1" : "0");
    } else {
      EXPECT_EQ(at("heat_residual"), "");  // it diverged: no figures
    }
  }
}

// The conserving model's rows and tssim-check's conserving section share
// one computation: the verdict from the model's own step, the heat residual
// to the last digit the table prints, the figures that exist and those that
// do not.
TEST(SweepRowChecks, TheConservingRowIsTssimChecksToTheDigit) {
  struct Known {
    const char* ts;
    const char* flags;
  };
  const std::vector<Known> known = {
      {"0 100 10000 15 5 10 36 200 4 0.2 0 0.36", ""},
      {"1 100 10000 15 5 10 36 200 4 0.1 2 0.36", ""},
      // The limit is passed only in the second turnover.
      {"0 100 10000 15 5 6 36 200 4 0.2 0 0.36", ""},
      // No diffusion: the update grows whatever the Courant number allows.
      {"0 100 200 15 5 10 36 200 4 0.2 0 0", "unstable overshoot"},
  };
  ScratchDir dir;
  dir.write("cases.csv", caseTable(known));
  const ProgramRun run = sweep({"run", dir.file("cases.csv"), "-o", dir.file("out"), "--no-charts",
                                "--allow-unstable", "--keep-files"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = lines(dir.read("out/results.csv"));
  ASSERT_EQ(rows.size(), known.size() + 1);
  const auto header = fields(rows[0]);
  const auto printed = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v + 0.0);
    return std::string(text);
  };
  for (size_t i = 0; i < known.size(); ++i) {
    const auto row = fields(rows[i + 1]);
    const auto at = [&](const char* name) { return column(header, row, name); };
    EXPECT_EQ(at("model"), "conserving");
    EXPECT_EQ(at("flags"), known[i].flags) << known[i].ts;
    char name[32];
    std::snprintf(name, sizeof name, "%06zu", i + 1);
    const ProgramRun check = tssim_test::runProgram(
        TSSIM_CHECK_BINARY, dir.file(std::string("out/cases/") + name), {"--json"});
    const nlohmann::json j = nlohmann::json::parse(check.out);
    EXPECT_EQ(j["leading_model"], "conserving");
    const nlohmann::json& k = j["conserving"];
    EXPECT_EQ(at("stability"), k["stability"]["verdict"]) << known[i].ts;
    if (!k.contains("energy")) {
      EXPECT_EQ(at("heat_residual"), "") << known[i].ts;
      continue;
    }
    EXPECT_EQ(at("heat_residual"), printed(k["energy"]["residual"].get<double>())) << known[i].ts;
    EXPECT_EQ(at("usable_energy_kWh"), printed(k["design"]["usable_energy_kWh"].get<double>()));
    if (!at("Etas").empty()) {
      // What the tank holds at the limit, not what came in until then.
      const double capacity = tssim::capacityKWh(tssim::readCase(known[i].ts).values);
      EXPECT_NEAR(std::stod(at("usable_energy_kWh")), std::stod(at("Etas")) * capacity,
                  1e-5 * capacity);
    }
    EXPECT_EQ(at("time_to_limit_h"), printed(k["design"]["time_to_limit_h"].get<double>()));
  }
  // The second turnover's limit: Qs is the time the limit was passed, as
  // conservation has it, and Eta1 stays the first turnover's.
  const auto late = fields(rows[3]);
  EXPECT_GT(std::stod(column(header, late, "limit_time")), 1.0);
  EXPECT_NEAR(std::stod(column(header, late, "Qs")), std::stod(column(header, late, "limit_time")),
              2e-4);
  EXPECT_LT(std::stod(column(header, late, "Eta1")), 1.0);
}

// With the conserving model held to one turnover, a case whose outflow
// passes the limit only later has no Qs or Etas, is flagged, and is not
// ranked; the ranking says so.
TEST(SweepRowChecks, ALimitNeverReachedIsNoFigureAndNeverRanked) {
  ScratchDir dir;
  dir.write("s.toml", "turnovers = 1\n" + studyText("supply_limit_temp = [6.0, 10.0]\n"));
  const ProgramRun run = sweep({"run", dir.file("s.toml"), "-o", dir.file("o"), "--no-charts"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = lines(dir.read("o/results.csv"));
  ASSERT_EQ(rows.size(), 3u);
  const auto header = fields(rows[0]);
  const auto never = fields(rows[1]);
  EXPECT_EQ(column(header, never, "Qs"), "");
  EXPECT_EQ(column(header, never, "Etas"), "");
  EXPECT_NE(column(header, never, "Eta1"), "");
  EXPECT_EQ(column(header, never, "usable_energy_kWh"), "");
  EXPECT_EQ(column(header, never, "flags"), "no_limit");
  EXPECT_EQ(column(header, fields(rows[2]), "flags"), "");
  EXPECT_NE(run.out.find("1 of 2 finished cases ranked by Etas"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("not ranked: 1 no_limit"), std::string::npos) << run.out;
  // A study with no sound design recommends none, and says so.
  dir.write("n.toml", "turnovers = 1\n" + studyText("supply_limit_temp = [6.0, 6.5]\n"));
  const ProgramRun none = sweep({"run", dir.file("n.toml"), "-o", dir.file("n"), "--no-charts"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.out.find("no design is sound, so none is recommended"), std::string::npos)
      << none.out;
}

TEST(SweepRowChecks, ABaseFileReadWithNotesFlagsEveryRow) {
  ScratchDir dir;
  // The trailing x makes the last value one that is read with a note; --accept-notes lets the run
  // go ahead all the same.
  dir.write("ts.dat", "0 100 300 15 5 10 36 200 4 0.2 0 0.01x\n");
  dir.write("s.toml", "[base]\nfile = \"ts.dat\"\n[vary]\nmodel = [\"seed\", \"conserving\"]\n");
  ASSERT_EQ(sweep({"run", dir.file("s.toml"), "-o", dir.file("o"), "--no-charts", "--accept-notes"})
                .status,
            0);
  const auto rows = lines(dir.read("o/results.csv"));
  ASSERT_EQ(rows.size(), 3u);
  // Both models share the one base file, so both rows carry the flag.
  EXPECT_EQ(column(fields(rows[0]), fields(rows[1]), "flags"), "reading");
  EXPECT_EQ(column(fields(rows[0]), fields(rows[2]), "flags"), "reading");
}

TEST(SweepRowChecks, LabelsAreKeptAsWritten) {
  ScratchDir dir;
  dir.write("t.csv",
            "inlet_shape,nodes,steps,initial_temp,inlet_temp,supply_limit_temp,flow_rate,"
            "tank_volume,water_depth,inlet_size,weir_width,diffusivity,label\n"
            "0,100,300,15,5,10,36,200,4,0.2,0,0.01,\"north, \"\"A\"\"\"\n"
            "0,100,300,15,5,10,36,200,4,0.3,0,0.01,Süd\n"
            // Latin-1, as a spreadsheet may write it: the table keeps the
            // bytes, the report (JSON, UTF-8) shows U+FFFD for the one it
            // cannot read.
            "0,100,300,15,5,10,36,200,4,0.4,0,0.01,caf\xe9\n");
  const ProgramRun r = sweep({"run", dir.file("t.csv"), "-o", dir.file("o"), "--no-charts"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = lines(dir.read("o/results.csv"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_NE(rows[3].find(",caf\xe9,"), std::string::npos) << rows[3];
  EXPECT_NE(reportData(dir.read("o/report.html")).find("\"caf\xef\xbf\xbd\""), std::string::npos);
  EXPECT_NE(rows[1].find(",\"north, \"\"A\"\"\""), std::string::npos) << rows[1];
  EXPECT_NE(rows[2].find(",Süd,"), std::string::npos) << rows[2];
  // The ranking shows them, and the varied value, inlet_size.
  EXPECT_NE(r.out.find("inlet_size  model"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("north, \"A\""), std::string::npos) << r.out;
}

// Labels a spreadsheet would run as formulas get a ' before them in the
// CSV files (the numbers never do); --where takes a label as written or as
// results.csv shows it.
TEST(SweepRowChecks, LabelsThatLookLikeFormulasAreNeutralisedInTheTables) {
  ScratchDir dir;
  const std::vector<std::pair<std::string, std::string>> labels = {
      {"=1+1", "'=1+1"}, {"+SUM(A1)", "'+SUM(A1)"}, {"-2+3", "'-2+3"}, {"@cmd", "'@cmd"},
      {"\tx", "'\tx"},   {"'quoted", "''quoted"}, {"plain", "plain"},  {"a=b", "a=b"}};
  std::string table =
      "inlet_shape,nodes,steps,initial_temp,inlet_temp,supply_limit_temp,flow_rate,"
      "tank_volume,water_depth,inlet_size,weir_width,diffusivity,label\n";
  for (size_t i = 0; i < labels.size(); ++i) {
    table += "0,100,300,15,5,10,36,200,4," + std::to_string(0.15 + 0.01 * static_cast<double>(i)) +
             ",0,0.01,\"" + labels[i].first + "\"\n";
  }
  dir.write("t.csv", table);
  const ProgramRun r = sweep({"run", dir.file("t.csv"), "-o", dir.file("o"), "--no-charts"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = lines(dir.read("o/results.csv"));
  ASSERT_EQ(rows.size(), labels.size() + 1);
  const auto header = fields(rows[0]);
  for (size_t i = 0; i < labels.size(); ++i) {
    const auto f = fields(rows[i + 1]);
    EXPECT_EQ(column(header, f, "label"), labels[i].second) << rows[i + 1];
    EXPECT_EQ(column(header, f, "inlet_size").front(), '0');  // a number as it was
  }
  // The report keeps the label as given.
  EXPECT_NE(reportData(dir.read("o/report.html")).find("\"=1+1\""), std::string::npos);
  for (const char* where : {"label = =1+1", "label = '=1+1", "label = \"'=1+1\""}) {
    const ProgramRun one = sweep({"best", dir.file("o"), "--where", where, "--csv"});
    ASSERT_EQ(one.status, 0) << one.err;
    const auto out = lines(one.out);
    ASSERT_EQ(out.size(), 2u) << where << "\n" << one.out;
    EXPECT_NE(out[1].find(",'=1+1"), std::string::npos) << out[1];
  }
}

// A study of both models over two values each: the seed's rows are all
// flagged heat_balance, the conserving model's are clean.
class SweepBest : public ::testing::Test {
 protected:
  // Three inlet sizes, three flow rates and two models give 18 cases, nine for each model. The
  // stability rule picks step counts that keep every case under the diffusion limit, so run needs
  // no --allow-unstable.
  void SetUp() override {
    dir_.write("s.toml", studyText("inlet_size = [0.15, 0.2, 0.3]\nflow_rate = [18.0, 36.0, 54.0]\n"
                                   "model = [\"seed\", \"conserving\"]\n",
                                   "{ stability = 0.125 }"));
    const ProgramRun r = sweep({"run", dir_.file("s.toml"), "-o", dir_.file("o"), "--no-charts"});
    ASSERT_EQ(r.status, 0) << r.err;
    summary_ = r.out;
  }
  ProgramRun best(std::vector<std::string> args) {
    // The command and the study's directory go in front of whatever options the test gives.
    args.insert(args.begin(), {"best", dir_.file("o")});
    return sweep(args);
  }
  ScratchDir dir_;
  std::string summary_;
};

TEST_F(SweepBest, RanksTheCleanRowsAndSaysWhatItLeftOut) {
  const ProgramRun all = best({"-n", "3"});
  ASSERT_EQ(all.status, 0) << all.err;
  const auto out = lines(all.out);
  ASSERT_GE(out.size(), 5u) << all.out;
  EXPECT_EQ(out[0].substr(0, 4), "rank");
  EXPECT_NE(out[0].find("inlet_size  flow_rate  model"), std::string::npos) << out[0];
  // The three best by Etas, from results.csv itself, best first.
  const auto rows = lines(dir_.read("o/results.csv"));
  const auto header = fields(rows[0]);
  std::vector<std::pair<double, std::string>> clean;
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto f = fields(rows[i]);
    if (column(header, f, "flags").empty()) {
      // Etas is negated so that an ascending sort puts the largest first: 0.9 and 0.8 become -0.9
      // and -0.8. Equal values fall back to the case number, compared as text.
      clean.emplace_back(-std::stod(column(header, f, "Etas")), column(header, f, "case"));
    }
  }
  ASSERT_EQ(clean.size(), 9u);
  std::sort(clean.begin(), clean.end());
  for (size_t k = 0; k < 3; ++k) {
    std::istringstream line(out[k + 1]);
    std::string rank, number;
    line >> rank >> number;
    EXPECT_EQ(rank, std::to_string(k + 1));
    EXPECT_EQ(number, clean[k].second) << out[k + 1];
  }
  EXPECT_EQ(out[4], "9 of 18 finished cases ranked by Etas, the best 3 shown");
  EXPECT_EQ(out[5], "not ranked: 9 heat_balance");
  // The run ended with the same ranking, ten rows long.
  EXPECT_EQ(summary_.rfind("best designs by Etas:\n", 0), 0u) << summary_;
  // The best row must appear in the run's summary character for character, spacing included.
  EXPECT_NE(summary_.find(out[1]), std::string::npos);
}

// Any numeric column ranks, the largest first or with --ascending the
// least: the order is results.csv's own sorted (ties by case number), and
// the column ranked by is shown.
TEST_F(SweepBest, AnyNumericColumnRanksAsSortingResultsWould) {
  const auto rows = lines(dir_.read("o/results.csv"));
  const auto header = fields(rows[0]);
  const struct {
    const char* by;
    bool ascending;
  } orders[] = {{"time_to_limit_h", true}, {"usable_energy_kWh", false}, {"Eta1", true},
                {"diffusion_number", false}};
  for (const auto& o : orders) {
    SCOPED_TRACE(o.by);
    std::vector<std::pair<double, int>> clean;
    for (size_t i = 1; i < rows.size(); ++i) {
      const auto f = fields(rows[i]);
      if (!column(header, f, "flags").empty()) continue;
      const double v = std::stod(column(header, f, o.by));
      clean.emplace_back(o.ascending ? v : -v, std::stoi(column(header, f, "case")));
    }
    std::sort(clean.begin(), clean.end());
    std::vector<std::string> args{"--by", o.by, "-n", "20", "--csv"};
    if (o.ascending) args.emplace_back("--ascending");
    const ProgramRun r = best(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), clean.size() + 1) << r.out;
    const auto shown = fields(out[0]);
    EXPECT_NE(std::find(shown.begin(), shown.end(), o.by), shown.end()) << out[0];
    for (size_t k = 0; k < clean.size(); ++k) {
      EXPECT_EQ(fields(out[k + 1])[1], std::to_string(clean[k].second)) << out[k + 1];
    }
    EXPECT_NE(r.err.find(std::string("ranked by ") + o.by +
                         (o.ascending ? " (the least first)" : "")),
              std::string::npos)
        << r.err;
  }
  const ProgramRun text = best({"--by", "model"});
  EXPECT_NE(text.status, 0);
  EXPECT_NE(text.err.find("--by takes a numeric column of results.csv"), std::string::npos)
      << text.err;
}

TEST_F(SweepBest, WhereConditionsNarrowTheRanking) {
  const ProgramRun some =
      best({"--where", "flow_rate>=36", "--where", "inlet_size < 0.3", "--csv"});
  ASSERT_EQ(some.status, 0) << some.err;
  const auto out = lines(some.out);
  ASSERT_EQ(out.size(), 5u) << some.out;  // the header and 2 x 2 rows
  EXPECT_EQ(out[0],
            "rank,case,inlet_size,flow_rate,model,Qs,Etas,Eta1,usable_energy_kWh,time_to_limit_h,"
            "case_id");
  for (size_t k = 1; k < out.size(); ++k) {
    const auto f = fields(out[k]);
    EXPECT_GE(std::stod(f[3]), 36.0);
    EXPECT_LT(std::stod(f[2]), 0.3);
    EXPECT_EQ(f[4], "conserving");
  }
  EXPECT_NE(some.err.find("not ranked: 9 heat_balance, 5 outside the conditions"),
            std::string::npos)
      << some.err;
}

TEST_F(SweepBest, TextColumnsCompareAsWords) {
  const ProgramRun all = best({"--csv"});
  const ProgramRun same = best({"--where", "model == \"conserving\"", "--where", "!has(outlet_stuck)",
                                "--where", "stability != unstable", "--csv"});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, all.out);
  // == and = are one comparison, for numbers as for words.
  EXPECT_EQ(best({"--where", "flow_rate == 36", "--csv"}).out,
            best({"--where", "flow_rate = 36", "--csv"}).out);
  EXPECT_EQ(best({"--where", "model == conserving", "--csv"}).out, all.out);
  const ProgramRun none = best({"--where", "model = seed", "--csv"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(lines(none.out).size(), 1u) << none.out;  // the header alone
}

TEST_F(SweepBest, ABadConditionPointsAtItsCharacter) {
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"flow_rate=<3",
       "at character 11: flow_rate is a number: a decimal number after the comparison, not "
       "'<3'\n"
       "tssim-sweep:   flow_rate=<3\ntssim-sweep:             ^"},
      {"depth<8", "at character 1: no column 'depth'"},
      {"flow_rate 36", "at character 11: a comparison (=, !=, <, >, <= or >=)"},
      {"<8", "at character 1: a column of results.csv first"},
      {"Etas >= 0x10", "at character 9: Etas is a number: a decimal number after the "
                       "comparison, not '0x10'"},
      {"Etas > inf", "at character 8: Etas is a number"},
      {"Etas > conserving", "at character 8: Etas is a number"},
      {"model < 3", "at character 7: model is text: = or != a word"},
      {"has(", "at character 5: a flag's name in has(...)"},
      {"!Etas > 3", "at character 2: has(FLAG) after '!'"},
  };
  for (const auto& [text, told] : bad) {
    const ProgramRun r = best({"--where", text});
    EXPECT_EQ(r.status, 2) << text;
    EXPECT_NE(r.err.find("--where '" + text + "': " + told), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << text;
  }
}

TEST(SweepBestSelect, TheStudysSelectRanksItsSummaryAndABadOneIsRefused) {
  ScratchDir dir;
  const std::string vary = "flow_rate = [18.0, 36.0, 54.0]\nmodel = [\"conserving\"]\n";
  dir.write("s.toml", studyText(vary, "{ stability = 0.125 }") +
                          "[select]\ncount = 1\nby = \"Qs\"\nwhere = [\"flow_rate > 18\"]\n");
  const ProgramRun r = sweep({"run", dir.file("s.toml"), "-o", dir.file("o"), "--no-charts"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = lines(r.out);
  EXPECT_EQ(out[0], "best designs by Qs, where flow_rate > 18:");
  EXPECT_EQ(out[3], "2 of 3 finished cases ranked by Qs, the best 1 shown");
  // Any numeric column, the least first where asked.
  dir.write("t.toml", studyText(vary, "{ stability = 0.125 }") +
                          "[select]\ncount = 1\nby = \"time_to_limit_h\"\nascending = true\n");
  const ProgramRun quick = sweep({"run", dir.file("t.toml"), "-o", dir.file("t"), "--no-charts"});
  ASSERT_EQ(quick.status, 0) << quick.err;
  const auto quickOut = lines(quick.out);
  EXPECT_EQ(quickOut[0], "best designs by time_to_limit_h (the least first):");
  EXPECT_EQ(fields(lines(sweep({"best", dir.file("t"), "--csv"}).out)[1])[2], "54")
      << "the largest flow reaches the limit first";
  dir.write("text.toml", studyText(vary) + "[select]\nby = \"model\"\n");
  const ProgramRun byText = sweep({"run", dir.file("text.toml"), "-o", dir.file("x")});
  EXPECT_EQ(byText.status, 2);
  EXPECT_NE(byText.err.find("by takes a numeric column of results.csv"), std::string::npos)
      << byText.err;
  dir.write("bad.toml", studyText(vary) + "[select]\nwhere = [\"flow_rate >> 18\"]\n");
  const ProgramRun bad = sweep({"run", dir.file("bad.toml"), "-o", dir.file("b")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("bad.toml:19:10: 'flow_rate >> 18': at character 12: flow_rate is a number: a decimal number after"),
            std::string::npos)
      << bad.err;
}

}  // namespace

namespace {

// Low-velocity slot diffusers, whose zones are under two cells at N = 100:
// every case runs with the conserving model, and the charts and the report
// draw every one of them.
TEST(SweepThinZones, ALowVelocitySlotStudyRunsEveryCaseAndDrawsThem) {
  ScratchDir dir;
  dir.write("slot.toml", studyText("inlet_shape = [1]\ninlet_size = [0.01, 0.02]\n"
                                   "weir_width = [200.0, 400.0]\n"));
  const ProgramRun run = sweep({"run", dir.file("slot.toml"), "-o", dir.file("s")});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = lines(dir.read("s/results.csv"));
  ASSERT_EQ(rows.size(), 5u);
  const auto header = fields(rows[0]);
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto f = fields(rows[i]);
    EXPECT_EQ(column(header, f, "status"), "0") << rows[i];
    EXPECT_EQ(column(header, f, "model"), "conserving");
    EXPECT_NE(column(header, f, "Etas"), "") << rows[i];
    std::string text;
    for (size_t k = 1; k <= 12; ++k) text += f[k] + " ";
    const tssim::Case c = tssim::readCase(text).values;
    EXPECT_LT(tssim::zoneCellsAtStepOne(c, tssim::derive(c).numbers), 2) << rows[i];
  }
  for (const char* chart : {"breakthrough", "figures-inlet_size", "figures-weir_width",
                            "heatmap-Etas"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.file(std::string("s/charts/") + chart + ".svg")))
        << chart;
  }
  const nlohmann::json data = nlohmann::json::parse(reportData(dir.read("s/report.html")));
  EXPECT_EQ(data["pictures"].size(), 4u);
  EXPECT_TRUE(data["counts"]["refused"].empty());
}

// A study of volume by charge duration: each row's flow is its volume over
// its hours, charge_hours stands at the end of the row, and the hours are
// an axis of the ranking, the charts and the report.
TEST(SweepChargeHours, EachCaseFlowsItsVolumeOverItsHours) {
  ScratchDir dir;
  std::string text = studyText("tank_volume = [150.0, 300.0]\ncharge_hours = [4.0, 8.0]\n",
                               "{ stability = 0.125 }", "40");
  text.replace(text.find("flow_rate = 36.0"), 16, "charge_hours = 6.0");
  dir.write("h.toml", text);
  const ProgramRun run = sweep({"run", dir.file("h.toml"), "-o", dir.file("h")});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = lines(dir.read("h/results.csv"));
  ASSERT_EQ(rows.size(), 5u);
  const auto header = fields(rows[0]);
  EXPECT_EQ(header.back(), "charge_hours");
  const char* hours[] = {"4", "8", "4", "8"};
  const double volumes[] = {150, 150, 300, 300};
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto f = fields(rows[i]);
    EXPECT_EQ(column(header, f, "charge_hours"), hours[i - 1]) << rows[i];
    EXPECT_EQ(std::stof(column(header, f, "flow_rate")),
              static_cast<float>(volumes[i - 1] / std::stod(hours[i - 1])))
        << rows[i];
  }
  EXPECT_NE(run.out.find("tank_volume  charge_hours  model"), std::string::npos) << run.out;
  EXPECT_TRUE(std::filesystem::exists(dir.file("h/charts/figures-charge_hours.svg")));
  const nlohmann::json data = nlohmann::json::parse(reportData(dir.read("h/report.html")));
  ASSERT_EQ(data["axes"].size(), 2u);
  EXPECT_EQ(data["axes"][1]["name"], "charge_hours");
  EXPECT_EQ(data["axes"][1]["unit"], "h");
  EXPECT_EQ(data["axes"][1]["values"], nlohmann::json({"4", "8"}));
}

// compare: a study and a grown copy of it differ by the new cases alone;
// two tank sizes differ in every figure, the largest change first.
TEST(SweepCompare, TellsTheNewCasesAndRanksTheChanges) {
  ScratchDir dir;
  dir.write("a.toml", studyText("flow_rate = [36.0, 54.0]\n", "2000", "40"));
  dir.write("b.toml", studyText("flow_rate = [36.0, 54.0, 72.0]\n", "2000", "40"));
  std::string bigger = studyText("flow_rate = [36.0, 54.0]\n", "2000", "40");
  bigger.replace(bigger.find("tank_volume = 200.0"), 19, "tank_volume = 300.0");
  dir.write("c.toml", bigger);
  for (const char* s : {"a", "b", "c"}) {
    ASSERT_EQ(sweep({"run", dir.file(std::string(s) + ".toml"), "-o", dir.file(s), "--no-charts",
                     "--no-report"})
                  .status,
              0);
  }
  const ProgramRun grown =
      sweep({"compare", dir.file("a"), dir.file("b"), "-o", dir.file("ab.csv")});
  ASSERT_EQ(grown.status, 0) << grown.err;
  EXPECT_NE(grown.out.find("2 cases in both, 0 only in " + dir.file("a") + ", 1 only in " +
                           dir.file("b")),
            std::string::npos)
      << grown.out;
  EXPECT_NE(grown.out.find("no figure differs between the cases in both"), std::string::npos);
  // What differs comes first: the values each varies, nothing else.
  EXPECT_EQ(grown.out.rfind("what differs between the two studies:\n  flow_rate          varied "
                            "(36, 54) in " +
                                dir.file("a") + "; varied (36, 54, 72) in " + dir.file("b") +
                                "\n",
                            0),
            0u)
      << grown.out;
  EXPECT_NE(grown.out.find("  only in " + dir.file("b") + ": case 3 (conserving flow_rate 72)\n"),
            std::string::npos)
      << grown.out;
  // Every case of both, the unmatched one last, marked by its side.
  const auto rows = lines(dir.read("ab.csv"));
  ASSERT_EQ(rows.size(), 4u);
  const auto header = fields(rows[0]);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(column(header, fields(rows[i]), "change_Etas"), "0") << rows[i];
    EXPECT_EQ(column(header, fields(rows[i]), "side"), "both") << rows[i];
  }
  EXPECT_EQ(column(header, fields(rows[3]), "side"), "b") << rows[3];
  EXPECT_EQ(column(header, fields(rows[3]), "b_case"), "3") << rows[3];
  EXPECT_EQ(column(header, fields(rows[3]), "a_case"), "") << rows[3];
  const ProgramRun sizes =
      sweep({"compare", dir.file("a"), dir.file("c"), "-o", dir.file("ac.csv")});
  ASSERT_EQ(sizes.status, 0) << sizes.err;
  EXPECT_NE(sizes.out.find("2 cases in both, 0 only in"), std::string::npos) << sizes.out;
  EXPECT_NE(sizes.out.find("  tank_volume        200 in " + dir.file("a") + "; 300 in " +
                           dir.file("c") + "\n"),
            std::string::npos)
      << sizes.out;
  EXPECT_EQ(sizes.out.find("  flow_rate "), std::string::npos) << sizes.out;
  EXPECT_EQ(sizes.out.find("version before 1.1"), std::string::npos) << sizes.out;
  // A value one study does not use is said so (compare.csv keeps the empty cell).
  std::string hours = studyText("tank_volume = [200.0, 300.0]\n", "2000", "40");
  hours.replace(hours.find("flow_rate = 36.0"), 16, "charge_hours = 6.0");
  dir.write("h.toml", hours);
  ASSERT_EQ(sweep({"run", dir.file("h.toml"), "-o", dir.file("h"), "--no-charts", "--no-report"})
                .status,
            0);
  const ProgramRun unused =
      sweep({"compare", dir.file("a"), dir.file("h"), "-o", dir.file("ah.csv")});
  ASSERT_EQ(unused.status, 0) << unused.err;
  EXPECT_NE(unused.out.find("  charge_hours       not used in " + dir.file("a") + "; 6 in " +
                            dir.file("h") + "\n"),
            std::string::npos)
      << unused.out;
  EXPECT_EQ(dir.read("ah.csv").find("not used"), std::string::npos);
  // A results.csv whose usable energy is not this version's (Qs times the
  // capacity, as before 1.1) is told, with the export that mends it.
  const auto old = lines(dir.read("c/results.csv"));
  const auto oldHeader = fields(old[0]);
  auto firstRow = fields(old[1]);
  const size_t usable = static_cast<size_t>(
      std::find(oldHeader.begin(), oldHeader.end(), "usable_energy_kWh") - oldHeader.begin());
  firstRow[usable] = "2520.5";
  std::string rewritten = old[0] + "\r\n";
  for (size_t k = 0; k < firstRow.size(); ++k) rewritten += (k ? "," : "") + firstRow[k];
  rewritten += "\r\n";
  for (size_t i = 2; i < old.size(); ++i) rewritten += old[i] + "\r\n";
  dir.write("c/results.csv", rewritten);
  const ProgramRun older =
      sweep({"compare", dir.file("a"), dir.file("c"), "-o", dir.file("ac.csv")});
  EXPECT_NE(older.out.find("note: " + dir.file("c") +
                           "/results.csv was exported by a version before 1.1"),
            std::string::npos)
      << older.out;
  EXPECT_EQ(older.out.find("note: " + dir.file("a") + "/"), std::string::npos) << older.out;
  // compare.csv by the largest change of Etas first.
  const auto changed = lines(dir.read("ac.csv"));
  ASSERT_EQ(changed.size(), 3u);
  const auto changedHeader = fields(changed[0]);
  EXPECT_GE(std::fabs(std::stod(column(changedHeader, fields(changed[1]), "change_Etas"))),
            std::fabs(std::stod(column(changedHeader, fields(changed[2]), "change_Etas"))));
  EXPECT_NE(sizes.out.find("the largest changes of Etas (2 cases differ)"), std::string::npos)
      << sizes.out;
  // Largest first.
  const size_t first = sizes.out.find("  conserving"),
               second = sizes.out.find("  conserving", first + 1);
  ASSERT_NE(second, std::string::npos);
  const auto changeOf = [&](size_t at) {
    const size_t open = sizes.out.find('(', at);
    return std::fabs(std::stod(sizes.out.substr(open + 1)));
  };
  EXPECT_GE(changeOf(first), changeOf(second));
}

// compare's table never replaces a study's own file or directory; a
// device or a FIFO is written through, as it is.
TEST(SweepCompare, WritesNoStudysOwnFileAndThroughADevice) {
  ScratchDir dir;
  dir.write("a.toml", studyText("flow_rate = [36.0, 54.0]\n", "2000", "40"));
  ASSERT_EQ(
      sweep({"run", dir.file("a.toml"), "-o", dir.file("a"), "--no-charts"}).status, 0);
  const std::string db = dir.read("a/sweep.db"), report = dir.read("a/report.html");
  std::filesystem::create_directories(dir.file("a/cases/000001"));
  for (const char* out : {"a/sweep.db", "a/report.html", "a/results.csv", "a", "a/",
                          "a/cases/000001/c.csv"}) {
    const ProgramRun r = sweep({"compare", dir.file("a"), dir.file("a"), "-o", dir.file(out)});
    EXPECT_EQ(r.status, 2) << out;
    EXPECT_NE(r.err.find("is a study's own"), std::string::npos) << r.err;
  }
  EXPECT_EQ(dir.read("a/sweep.db"), db);
  EXPECT_EQ(dir.read("a/report.html"), report);
  // Beside the study, as the default does: written.
  EXPECT_EQ(sweep({"compare", dir.file("a"), dir.file("a"), "-o", dir.file("a/compare.csv")}).status,
            0);
  // A FIFO, read by another thread: the table goes through it, the FIFO stays.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::string through;
  std::thread reader([&] { through = tssim_test::readFile(dir.file("fifo")); });
  const ProgramRun piped = sweep({"compare", dir.file("a"), dir.file("a"), "-o", dir.file("fifo")});
  reader.join();
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(through, dir.read("a/compare.csv"));
  struct stat st {};
  ASSERT_EQ(::lstat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // Through a link to it, as /dev/stdout is one: the link stays.
  std::filesystem::create_symlink(dir.file("fifo"), dir.file("stdout"));
  std::thread again([&] { through = tssim_test::readFile(dir.file("fifo")); });
  const ProgramRun linked =
      sweep({"compare", dir.file("a"), dir.file("a"), "-o", dir.file("stdout")});
  again.join();
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(through, dir.read("a/compare.csv"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("stdout")));
  // A device node (root only): /dev/full's, whose writes fail, stays a device.
  if (::mknod(dir.file("full").c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "no device node can be made here (not root)";
  }
  const ProgramRun full = sweep({"compare", dir.file("a"), dir.file("a"), "-o", dir.file("full")});
  EXPECT_EQ(full.status, 1);
  ASSERT_EQ(::lstat(dir.file("full").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace

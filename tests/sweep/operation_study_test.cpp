// Studies whose base is an operation, run by tssim-sweep for real: every
// row is what tssim-operate gives for the same case alone; a resumed, a
// grown and a sharded study give the same table; the smallest tank found
// by sizing is the exact one of a tank without diffusion or loss.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "support/scratch.h"
#include "sweep/sweep_support.h"
#include "tssim/operate.h"

namespace {

using tssim_test::ScratchDir;
using tssim_test::sweep_support::fields;
using tssim_test::sweep_support::lines;
using tssim_test::sweep_support::sql;
using tssim_test::sweep_support::sweep;

// A campus plant over days of a design day: `days` of a load of `kW` from
// 08:00 to 18:00 at a constant return of 13 °C, charged 18:00 to 08:00.
void writePlant(const ScratchDir& dir, int days, double kW, const std::string& tankExtra = "") {
  std::string load = "time_h,load_kW,return_temp_C\n";
  for (int h = 0; h < 24 * days; ++h) {
    const int d = h % 24;
    load += std::to_string(h) + "," + (d >= 8 && d < 18 ? std::to_string(kW) : "0") + ",13\n";
  }
  load += std::to_string(24 * days) + ",0,13\n";
  dir.write("day.csv", load);
  dir.write("plant.toml", "title = \"design days\"\n[tank]\ntank_volume = 1000.0\nwater_depth = 10.0\n"
                          "nodes = 100\ndiffusivity = 0.0\nloss_coefficient = 0.0\nambient_temp = 13.0\n" +
                              tankExtra +
                              "[top_port]\ninlet_shape = \"pipe\"\ninlet_size = 3.0\n"
                              "[bottom_port]\ninlet_shape = \"pipe\"\ninlet_size = 3.0\n"
                              "[plant]\nload = \"day.csv\"\nstrategy = \"full_storage\"\n"
                              "supply_limit_temp = 9.25\ndesign_return_temp_C = 13.0\n"
                              "initial = \"charged\"\nstep = 60\noutput_interval = 600\n"
                              "[plant.chiller]\ncapacity_kW = 400.0\nsupply_temp_C = 5.5\n"
                              "charging_windows = [\"18:00-08:00\"]\ncharged_margin_K = 0.0\n");
}

std::string caseOperation(const std::string& db, int64_t number) {
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(h, "SELECT r.operation FROM operation_cases c JOIN operation_runs r"
                     " ON r.identity = c.identity WHERE c.number = ?", -1, &q, nullptr);
  sqlite3_bind_int64(q, 1, number);
  std::string text;
  if (sqlite3_step(q) == SQLITE_ROW) text = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
  sqlite3_finalize(q);
  sqlite3_close(h);
  return text;
}

int64_t count(const std::string& db, const char* sql) {
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(h, sql, -1, &q, nullptr);
  const int64_t n = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : -1;
  sqlite3_finalize(q);
  sqlite3_close(h);
  return n;
}

const char* kStudy =
    "title = \"volume, diffuser, strategy\"\noperation = \"plant.toml\"\n[vary]\n"
    "tank_volume = [700.0, 1000.0]\n\"bottom_port.inlet_size\" = [1.0, 3.0]\n"
    "plant.strategy = [\"full_storage\", \"chiller_priority\"]\n";

TEST(OperationStudy, EveryRowIsTheCaseRunAloneByTssimOperate) {
  ScratchDir dir;
  writePlant(dir, 2, 500);
  // The least tank too small for the day: its outlet passes the limit.
  std::string study = kStudy;
  study.replace(study.find("700.0"), 5, "500.0");
  dir.write("study.toml", study);
  const auto run = sweep({"run", dir.file("study.toml"), "-o", dir.file("out"), "-j", "4"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> table = lines(dir.read("out/results.csv"));
  ASSERT_EQ(table.size(), 9u);
  const std::vector<std::string> header = fields(table[0]);
  EXPECT_EQ(header[1], "tank_volume");
  EXPECT_EQ(header[2], "port.bottom.inlet_size");
  EXPECT_EQ(header[3], "strategy");
  EXPECT_EQ(header[4], "load_kWh");
  int limited = 0;
  for (int64_t k : {1, 6, 8}) {
    // The case's own operation file beside the base, run alone.
    dir.write("case.toml", caseOperation(dir.file("out/sweep.db"), k));
    const auto alone = tssim_test::runProgram(TSSIM_OPERATE_BINARY, dir.path(),
                                              {"case.toml", "-o", dir.file("alone")});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const nlohmann::json summary = nlohmann::json::parse(dir.read("alone/summary.json"));
    const std::vector<std::string> row = fields(table[static_cast<size_t>(k)]);
    size_t compared = 0;
    for (size_t c = 0; c < header.size(); ++c) {
      if (!summary.contains(header[c]) || !summary[header[c]].is_number()) continue;
      EXPECT_EQ(std::strtod(row[c].c_str(), nullptr), summary[header[c]].get<double>())
          << "case " << k << " " << header[c];
      ++compared;
    }
    EXPECT_GE(compared, 10u);
    // The ledger's residual, and the latest time of day a period passed the
    // limit: periods.csv's hours after the first midnight, within the day.
    const auto at = [&](const char* name) {
      return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const nlohmann::json ledger = nlohmann::json::parse(dir.read("alone/ledger.json"));
    EXPECT_EQ(std::strtod(row[at("residual_kWh")].c_str(), nullptr),
              ledger["residual_kWh"].get<double>());
    std::optional<double> latest;
    for (const auto& period : tssim_test::csvTable(dir.read("alone/periods.csv"))) {
      if (period.at("limit_h").empty()) continue;
      const double clock = std::fmod(std::strtod(period.at("limit_h").c_str(), nullptr), 24.0);
      latest = std::max(latest.value_or(clock), clock);
    }
    if (latest) ++limited;
    if (latest) {
      EXPECT_EQ(std::strtod(row[at("latest_limit_h")].c_str(), nullptr), *latest) << "case " << k;
    } else {
      EXPECT_EQ(row[at("latest_limit_h")], "") << "case " << k;
    }
  }
  EXPECT_GE(limited, 1);
  // A design that carries its load has no unmet kWh at all, nor hours.
  const auto column = [&](const char* name) {
    return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const size_t unmet = column("unmet_kWh"), hours = column("unmet_hours");
  for (size_t i = 1; i < table.size(); ++i) {
    const std::vector<std::string> row = fields(table[i]);
    EXPECT_EQ(std::strtod(row[unmet].c_str(), nullptr) == 0,
              std::strtod(row[hours].c_str(), nullptr) == 0)
        << table[i];
  }
  // Conditions on a varied value by its path, on one that is a word, and
  // refused where a word is compared as a number.
  for (const auto& [where, rows] : {std::pair{"port.bottom.inlet_size >= 2", 4},
                                    {"strategy = full_storage", 4}, {"strategy != \"x\"", 8}}) {
    const auto picked = sweep({"best", dir.file("out"), "--where", where, "--csv", "-n", "20"});
    ASSERT_EQ(picked.status, 0) << picked.err;
    EXPECT_EQ(lines(picked.out).size(), static_cast<size_t>(rows) + 1) << where;
  }
  const auto refused = sweep({"best", dir.file("out"), "--where", "strategy > 1"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("strategy is text"), std::string::npos) << refused.err;
  // Ranked by a word, or by no column: refused as --by's, not as a condition.
  for (const char* by : {"strategy", "unmet"}) {
    const auto r = sweep({"best", dir.file("out"), "--by", by});
    EXPECT_EQ(r.status, 2) << by;
    EXPECT_EQ(r.err.rfind(std::string("tssim-sweep: '--by ") + by + "'", 0), 0u) << r.err;
  }
  const auto best = sweep({"best", dir.file("out"), "--where", "unmet_kWh == 0", "--by",
                           "tank_volume", "--ascending", "--csv"});
  ASSERT_EQ(best.status, 0) << best.err;
  const std::vector<std::string> ranked = lines(best.out);
  ASSERT_GE(ranked.size(), 2u) << best.out;
  double volume = 0;
  long number = 0;  // ties in case order
  for (size_t i = 1; i < ranked.size(); ++i) {
    const std::vector<std::string> row = fields(ranked[i]);
    EXPECT_EQ(std::strtod(row[unmet].c_str(), nullptr), 0);
    EXPECT_EQ(std::strtod(row[hours].c_str(), nullptr), 0);
    const double v = std::strtod(row[1].c_str(), nullptr);
    EXPECT_GE(v, volume);
    if (v == volume) {
      EXPECT_GT(std::stol(row[0]), number) << ranked[i];
    }
    volume = v;
    number = std::stol(row[0]);
  }
  // At most -n of them, the first of the whole ranking.
  const auto two = sweep({"best", dir.file("out"), "--where", "unmet_kWh == 0", "--by",
                          "tank_volume", "--ascending", "--csv", "-n", "2"});
  ASSERT_EQ(two.status, 0) << two.err;
  const std::vector<std::string> first = lines(two.out);
  ASSERT_EQ(first.size(), 3u) << two.out;
  EXPECT_EQ(first[1], ranked[1]);
  EXPECT_EQ(first[2], ranked[2]);
}

TEST(OperationStudy, AGrownStudyRunsOnlyItsNewCasesAndShardsMergeToTheWhole) {
  ScratchDir dir;
  writePlant(dir, 1, 500);
  dir.write("study.toml", kStudy);
  ASSERT_EQ(sweep({"run", dir.file("study.toml"), "-o", dir.file("whole")}).status, 0);
  for (const char* k : {"0", "1"}) {
    const auto r = sweep({"run", dir.file("study.toml"), "-o", dir.file(std::string("s") + k),
                          "--shard", std::string(k) + "/2"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const auto merged = sweep({"merge", "-o", dir.file("merged"), dir.file("s0"), dir.file("s1")});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(dir.read("merged/results.csv"), dir.read("whole/results.csv"));
  // Never into one of the shards themselves.
  const std::string shard = dir.read("s0/sweep.db");
  const auto intoShard = sweep({"merge", "-o", dir.file("s0"), dir.file("s0"), dir.file("s1")});
  EXPECT_EQ(intoShard.status, 2);
  EXPECT_NE(intoShard.err.find("is one of the shards"), std::string::npos) << intoShard.err;
  EXPECT_EQ(dir.read("s0/sweep.db"), shard);

  std::string grown = kStudy;
  grown.replace(grown.find("1000.0]"), 7, "1000.0, 1300.0]");
  dir.write("study.toml", grown);
  const auto again = sweep({"run", dir.file("study.toml"), "-o", dir.file("whole")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(lines(dir.read("whole/results.csv")).size(), 13u);
  EXPECT_EQ(count(dir.file("whole/sweep.db"),
                  "SELECT finished FROM sessions ORDER BY id DESC LIMIT 1"),
            4);
  // The grown study beside the merged one: the eight shared cases unchanged.
  const auto compared = sweep({"compare", dir.file("merged"), dir.file("whole"), "-o",
                               dir.file("compare.csv")});
  ASSERT_EQ(compared.status, 0) << compared.err;
  EXPECT_NE(compared.out.find("8 cases matched"), std::string::npos) << compared.out;
  EXPECT_NE(compared.out.find("4 only in"), std::string::npos) << compared.out;
  const std::vector<std::string> changes = lines(dir.read("compare.csv"));
  ASSERT_EQ(changes.size(), 9u);
  const std::vector<std::string> head = fields(changes[0]);
  const size_t change = static_cast<size_t>(
      std::find(head.begin(), head.end(), "tank_kWh_change") - head.begin());
  ASSERT_LT(change, head.size());
  for (size_t i = 1; i < changes.size(); ++i) EXPECT_EQ(fields(changes[i])[change], "0");
  // Beside a study that varies the volume alone: matched at the values its
  // base holds (the 3 m diffuser, full storage), the same figures.
  dir.write("volume.toml", "operation = \"plant.toml\"\n[vary]\ntank_volume = [700.0, 1000.0]\n");
  ASSERT_EQ(sweep({"run", dir.file("volume.toml"), "-o", dir.file("volume")}).status, 0);
  const auto held = sweep({"compare", dir.file("merged"), dir.file("volume"), "-o",
                           dir.file("held.csv")});
  ASSERT_EQ(held.status, 0) << held.err;
  EXPECT_NE(held.out.find("2 cases matched"), std::string::npos) << held.out;
  const std::vector<std::string> matched = lines(dir.read("held.csv"));
  ASSERT_EQ(matched.size(), 3u);
  EXPECT_EQ(fields(matched[0]), head);
  for (size_t i = 1; i < matched.size(); ++i) {
    EXPECT_EQ(fields(matched[i])[1], "3.0") << matched[i];
    EXPECT_EQ(fields(matched[i])[2], "full_storage") << matched[i];
    EXPECT_EQ(fields(matched[i])[change], "0") << matched[i];
  }
  // Beside a batch study: refused as two of another kind, nothing written.
  dir.write("batch.toml",
            tssim_test::sweep_support::studyText("inlet_size = [0.2]\n", "500", "20"));
  ASSERT_EQ(sweep({"run", dir.file("batch.toml"), "-o", dir.file("batch")}).status, 0);
  for (const auto& [a, b] : {std::pair{"merged", "batch"}, {"batch", "merged"}}) {
    const auto mixed = sweep({"compare", dir.file(a), dir.file(b), "-o", dir.file("mixed.csv")});
    EXPECT_EQ(mixed.status, 2) << a;
    EXPECT_NE(mixed.err.find("compare two studies of a kind"), std::string::npos) << mixed.err;
    EXPECT_FALSE(dir.exists("mixed.csv"));
  }
  // Never over a study's own file; through a FIFO, which stays one.
  const std::string db = dir.read("whole/sweep.db");
  const auto onto = sweep({"compare", dir.file("merged"), dir.file("whole"), "-o",
                           dir.file("whole/sweep.db")});
  EXPECT_EQ(onto.status, 2);
  EXPECT_NE(onto.err.find("is a study's own"), std::string::npos) << onto.err;
  EXPECT_EQ(dir.read("whole/sweep.db"), db);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::string through;
  std::thread reader([&] { through = tssim_test::readFile(dir.file("fifo")); });
  const auto piped =
      sweep({"compare", dir.file("merged"), dir.file("whole"), "-o", dir.file("fifo")});
  reader.join();
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(through, dir.read("compare.csv"));
  struct stat st {};
  ASSERT_EQ(::lstat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(OperationStudy, SizingFindsTheExactSmallestTank) {
  // No loss, no diffusion, no mixing zone, charged to the supply
  // temperature: the tank carries the day's 5000 kWh (the 400 kW chiller
  // less than its 500 kW load) when V (e(13) - e(5.5)) holds it. What the
  // front's width keeps back (some eighth of it) is a fraction of a cell:
  // the size found within the tolerance and a cell of the exact one.
  const double exact = 5000 * 3.6e6 / (tssim::waterEnergy(13, 13) - tssim::waterEnergy(5.5, 13));
  for (const auto& [nodes, tolerance] :
       {std::pair{100, 0.01}, {100, 0.001}, {400, 0.01}, {400, 0.001}}) {
    ScratchDir dir;
    writePlant(dir, 2, 500, "inlet_mixing = \"none\"\n");
    std::string plant = dir.read("plant.toml");
    plant.replace(plant.find("nodes = 100"), 11, "nodes = " + std::to_string(nodes));
    dir.write("plant.toml", plant);
    dir.write("size.toml", "operation = \"plant.toml\"\n[vary]\ntank_volume = [200.0, 1200.0]\n");
    const std::string percent = std::to_string(100 * tolerance) + "%";
    const auto r = sweep({"size", dir.file("size.toml"), "-o", dir.file("out"), "--goal",
                          "unmet_hours == 0", "--tolerance", percent, "-j", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> table = lines(dir.read("out/sizing.csv"));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0], "tank_volume,lower,upper,runs,monotone,note");
    const std::vector<std::string> row = fields(table[1]);
    const double found = std::strtod(row[0].c_str(), nullptr);
    EXPECT_GE(found, exact) << nodes << " nodes, " << percent;
    EXPECT_LE(found, exact * (1 + tolerance) + exact / nodes) << nodes << " nodes, " << percent;
    EXPECT_EQ(row[4], "1");
    // A second sizing runs nothing again.
    const auto again = sweep({"size", dir.file("size.toml"), "-o", dir.file("out"), "--tolerance",
                              percent});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("0 runs made now"), std::string::npos) << again.err;
  }
}

TEST(OperationStudy, APreflightRefusesBeforeAnythingRuns) {
  ScratchDir dir;
  writePlant(dir, 1, 500);
  dir.write("study.toml", "operation = \"plant.toml\"\n[vary]\nnodes = [50, 2]\n");
  const auto r = sweep({"run", dir.file("study.toml"), "-o", dir.file("out")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("case 2 (nodes = 2)"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("out"));
  // A sizing's goal that names no column, or compares a number with a word:
  // refused as the goal before the directory is made.
  dir.write("study.toml", "operation = \"plant.toml\"\n[vary]\ntank_volume = [500.0, 900.0]\n");
  for (const char* goal : {"unmet > 0", "unmet_kWh <= x"}) {
    const auto sized =
        sweep({"size", dir.file("study.toml"), "-o", dir.file("out"), "--goal", goal});
    EXPECT_EQ(sized.status, 2) << goal;
    EXPECT_EQ(sized.err.rfind(std::string("tssim-sweep: --goal '") + goal + "'", 0), 0u)
        << sized.err;
    EXPECT_FALSE(dir.exists("out")) << goal;
  }
  // A bracket whose end the model refuses: told with the end to mend
  // before anything runs (not a row saying neither end meets the goal).
  const auto bracket =
      sweep({"size", dir.file("study.toml"), "-o", dir.file("out"), "--from", "-100"});
  EXPECT_EQ(bracket.status, 2);
  EXPECT_NE(bracket.err.find("tank_volume = -100.0, would be refused: the tank volume must be"),
            std::string::npos)
      << bracket.err;
  EXPECT_NE(bracket.err.find("give --from a value"), std::string::npos) << bracket.err;
  EXPECT_FALSE(dir.exists("out"));
  // A [select] that names no column, or ranks by a word: refused before
  // anything runs, not after every case.
  for (const char* select : {"where = [\"unmet > 0\"]", "by = \"strategy\""}) {
    dir.write("study.toml", std::string("operation = \"plant.toml\"\n[vary]\n"
                                        "plant.strategy = [\"full_storage\"]\n[select]\n") +
                                select + "\n");
    const auto chosen = sweep({"run", dir.file("study.toml"), "-o", dir.file("out")});
    EXPECT_EQ(chosen.status, 2) << select;
    EXPECT_NE(chosen.err.find("[select] "), std::string::npos) << chosen.err;
    EXPECT_FALSE(dir.exists("out")) << select;
  }
  // A refusal the operation file gives alone: mended there, not in [vary].
  {
    std::string plant = dir.read("plant.toml");
    dir.write("limited.toml",
              plant.replace(plant.find("\"full_storage\""), 14, "\"demand_limit\""));
    dir.write("study.toml", "operation = \"limited.toml\"\n[vary]\ntank_volume = [500.0, 900.0]\n");
    const auto own = sweep({"run", dir.file("study.toml"), "-o", dir.file("out")});
    EXPECT_EQ(own.status, 2);
    EXPECT_NE(
        own.err.find("demand_limit needs limit_kW, 0 or more; the operation file gives it without "
                     "the study's values: mend " +
                     dir.file("limited.toml")),
        std::string::npos)
        << own.err;
    EXPECT_FALSE(dir.exists("out"));
  }
  // A word the reader refuses: told without a place in the expanded case,
  // which the operation file does not have.
  dir.write("study.toml",
            "operation = \"plant.toml\"\n[vary]\nplant.strategy = [\"full_storage\", \"ful\"]\n");
  const auto word = sweep({"run", dir.file("study.toml"), "-o", dir.file("out")});
  EXPECT_EQ(word.status, 2);
  EXPECT_NE(word.err.find("case 2 (strategy = \"ful\"): strategy is full_storage"),
            std::string::npos)
      << word.err;
  EXPECT_FALSE(dir.exists("out"));
  // Run anyway, its row's reason is the same words, without the place.
  const auto anyway =
      sweep({"run", dir.file("study.toml"), "-o", dir.file("anyway"), "--allow-unstable"});
  EXPECT_EQ(anyway.status, 0) << anyway.err;
  const auto rows = tssim_test::csvTable(dir.read("anyway/results.csv"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].at("status"), "2");
  const std::string& reason = rows[1].at("reason");
  EXPECT_NE(reason.find("strategy is full_storage"), std::string::npos) << reason;
  EXPECT_EQ(reason.find("plant.toml"), std::string::npos) << reason;
  // A range of whole nodes runs: its values are whole numbers.
  dir.write("study.toml",
            "operation = \"plant.toml\"\n[vary]\nnodes = { from = 50, to = 200, count = 4 }\n");
  const auto ranged = sweep({"run", dir.file("study.toml"), "-o", dir.file("nodes")});
  ASSERT_EQ(ranged.status, 0) << ranged.err;
  EXPECT_EQ(fields(lines(dir.read("nodes/results.csv"))[2])[1], "100");
  dir.write("study.toml", "operation = \"plant.toml\"\n[vary]\ninlet_size = [1.0, 2.0]\n");
  const auto twice = sweep({"run", dir.file("study.toml"), "-o", dir.file("out")});
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("port.top.inlet_size, port.bottom.inlet_size"), std::string::npos)
      << twice.err;
}

TEST(OperationStudy, AFileItNamesThatIsAPipeIsRefusedBeforeAnythingRuns) {
  // The operation, its load and a table of designs are read again on every
  // resume, shard and case: a pipe in their place is refused with the fix,
  // never read once (nor waited on). A writer stands by should it be opened.
  ScratchDir dir;
  writePlant(dir, 1, 500);
  const std::string plant = dir.read("plant.toml");
  dir.write("designs.csv", "tank_volume\n700.0\n");
  for (const auto& [piped, study, bytes] :
       {std::tuple{"op.fifo", "operation = \"op.fifo\"\n[vary]\ntank_volume = [700.0]\n", plant},
        {"designs.fifo", "operation = \"plant.toml\"\ncases = \"designs.fifo\"\n",
         std::string("tank_volume\n700.0\n")},
        {"day.csv", "operation = \"piped.toml\"\n[vary]\ntank_volume = [700.0]\n",
         dir.read("day.csv")}}) {
    const std::string fifo = dir.file(piped == std::string("day.csv") ? "load.fifo" : piped);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string load = plant;
    load.replace(load.find("\"day.csv\""), 9, "\"load.fifo\"");
    dir.write("piped.toml", load);
    dir.write("study.toml", study);
    std::atomic<bool> done{false};
    std::thread writer([&, bytes = bytes] {
      while (!done) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          continue;
        }
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        return;
      }
    });
    const auto r = sweep({"run", dir.file("study.toml"), "-o", dir.file("out")});
    done = true;
    writer.join();
    EXPECT_EQ(r.status, 2) << piped;
    EXPECT_NE(r.err.find("not a regular file (a study reads it again"), std::string::npos)
        << piped << ": " << r.err;
    EXPECT_FALSE(dir.exists("out")) << piped;
  }
}

TEST(OperationStudy, ATableOfDesignsRunsEachRowAsTheFactorialItMatches) {
  ScratchDir dir;
  writePlant(dir, 1, 500);
  dir.write("designs.csv",
            "tank_volume,plant.strategy\n1000.0,chiller_priority\n700.0,full_storage\n");
  dir.write("table.toml", "operation = \"plant.toml\"\ncases = \"designs.csv\"\n");
  dir.write("study.toml", kStudy);
  ASSERT_EQ(sweep({"run", dir.file("table.toml"), "-o", dir.file("table")}).status, 0);
  ASSERT_EQ(sweep({"run", dir.file("study.toml"), "-o", dir.file("grid")}).status, 0);
  const std::vector<std::string> table = lines(dir.read("table/results.csv"));
  const std::vector<std::string> grid = lines(dir.read("grid/results.csv"));
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(fields(table[0])[1], "tank_volume");
  EXPECT_EQ(fields(table[0])[2], "strategy");
  // The same design in the grid: its figures (after the varied values) agree.
  const auto figures = [](const std::string& line, size_t from) {
    std::vector<std::string> f = fields(line);
    return std::vector<std::string>(f.begin() + static_cast<long>(from), f.end() - 1);
  };
  EXPECT_EQ(figures(table[1], 3), figures(grid[8], 4));  // 1000, bottom 3.0, chiller_priority
  EXPECT_EQ(fields(table[2])[2], "full_storage");
}

TEST(OperationStudy, AnAspectRatioKeepsTheShapeAsTheVolumeGrows) {
  ScratchDir dir;
  writePlant(dir, 1, 500);
  dir.write("study.toml", "operation = \"plant.toml\"\n[vary]\ntank_volume = [700.0, 2800.0]\n"
                          "aspect_ratio = [0.5, 1.5]\n");
  ASSERT_EQ(sweep({"run", dir.file("study.toml"), "-o", dir.file("out")}).status, 0);
  for (int64_t k = 1; k <= 4; ++k) {
    const std::string text = caseOperation(dir.file("out/sweep.db"), k);
    const double depth = std::strtod(text.substr(text.find("water_depth = ") + 14).c_str(), nullptr);
    const double volume = k <= 2 ? 700 : 2800, a = k % 2 == 1 ? 0.5 : 1.5;
    // H = a D and V = pi D^2 H / 4.
    const double diameter = depth / a;
    EXPECT_NEAR(M_PI * diameter * diameter * depth / 4, volume, 1e-9 * volume) << text;
  }
  // The depth beside it, varied or sized, would be a column of values that
  // never ran: refused, nothing written.
  dir.write("both.toml",
            "operation = \"plant.toml\"\n[vary]\naspect_ratio = [0.5]\n"
            "water_depth = [5.0, 8.0]\n");
  dir.write("shape.toml", "operation = \"plant.toml\"\n[vary]\naspect_ratio = [0.5, 1.5]\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"run", dir.file("both.toml"), "-o", dir.file("both")},
        {"size", dir.file("shape.toml"), "-o", dir.file("both"), "--vary", "water_depth", "--from",
         "5", "--to", "10"}}) {
    const auto r = sweep(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("aspect_ratio sets each case's depth"), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("both"));
  }
}

TEST(OperationStudy, AnEditedLoadOrAnotherModelIsNeverReusedSilently) {
  ScratchDir dir;
  writePlant(dir, 1, 500);
  dir.write("study.toml", "operation = \"plant.toml\"\n[vary]\ntank_volume = [700.0, 900.0]\n");
  ASSERT_EQ(sweep({"run", dir.file("study.toml"), "-o", dir.file("out")}).status, 0);
  const std::string before = dir.read("out/results.csv");
  writePlant(dir, 1, 450);
  const auto edited = sweep({"run", dir.file("study.toml"), "-o", dir.file("out")});
  ASSERT_EQ(edited.status, 0) << edited.err;
  EXPECT_NE(edited.err.find("has changed"), std::string::npos) << edited.err;
  EXPECT_EQ(count(dir.file("out/sweep.db"), "SELECT finished FROM sessions ORDER BY id DESC LIMIT 1"), 2);
  EXPECT_NE(dir.read("out/results.csv"), before);
  // Edited back to the bytes first run: those runs are found again.
  writePlant(dir, 1, 500);
  const auto back = sweep({"run", dir.file("study.toml"), "-o", dir.file("out")});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_NE(back.err.find("unless a run of it on these bytes is kept"), std::string::npos)
      << back.err;
  EXPECT_EQ(count(dir.file("out/sweep.db"), "SELECT finished FROM sessions ORDER BY id DESC LIMIT 1"), 0);
  EXPECT_EQ(dir.read("out/results.csv"), before);
  // Runs of another version of the model: refused, then run again on --restart.
  sql(dir.file("out/sweep.db"), "UPDATE meta SET value = '0' WHERE key = 'model_version'");
  const auto older = sweep({"run", dir.file("study.toml"), "-o", dir.file("out")});
  EXPECT_EQ(older.status, 2);
  EXPECT_NE(older.err.find("--restart"), std::string::npos) << older.err;
  const auto restarted = sweep({"run", dir.file("study.toml"), "-o", dir.file("out"), "--restart"});
  ASSERT_EQ(restarted.status, 0) << restarted.err;
  EXPECT_EQ(count(dir.file("out/sweep.db"), "SELECT finished FROM sessions ORDER BY id DESC LIMIT 1"), 2);
}

TEST(OperationStudySurvives, AKillAndAResumeGiveTheSameTable) {
  ScratchDir dir;
  // Enough cases, each long enough, that the kill comes before the last.
  writePlant(dir, 30, 500, "");
  dir.write("study.toml",
            "operation = \"plant.toml\"\n[vary]\ntank_volume = { from = 400.0, to = 900.0, count = 24 }\n");
  ASSERT_EQ(sweep({"run", dir.file("study.toml"), "-o", dir.file("one"), "-j", "2"}).status, 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string study = dir.file("study.toml"), out = dir.file("two");
    execl(TSSIM_SWEEP_BINARY, TSSIM_SWEEP_BINARY, "run", study.c_str(), "-o", out.c_str(), "-j",
          "2", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Killed once some cases are committed.
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (dir.exists("two/sweep.db") &&
        count(dir.file("two/sweep.db"), "SELECT COUNT(*) FROM operation_runs") >= 2) {
      break;
    }
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  const int64_t before = count(dir.file("two/sweep.db"), "SELECT COUNT(*) FROM operation_runs");
  EXPECT_LT(before, 24);
  const auto resumed = sweep({"run", dir.file("study.toml"), "-o", dir.file("two"), "-j", "2"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(dir.read("two/results.csv"), dir.read("one/results.csv"));
}

}  // namespace

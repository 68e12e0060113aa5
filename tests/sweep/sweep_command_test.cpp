// tssim-sweep as a user runs it: rows as tssim gives them, a study that
// survives kill -9 and SIGTERM, charts that decode, a full disk that loses
// nothing committed, and its command line.

#include <expat.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>

#include "support/scratch.h"
#include "sweep/sweep_support.h"

namespace {

using namespace tssim_test::sweep_support;

TEST(SweepRows, AreWhatTssimGivesInEachDirectory) {
  ScratchDir dir;
  // Pipes and weirs, a zero flow, a node count over the limit, a diverging
  // step count, and a case that completes without reaching the limit.
  dir.write("cases.csv",
            "inlet_shape,nodes,steps,initial_temp,inlet_temp,supply_limit_temp,flow_rate,"
            "tank_volume,water_depth,inlet_size,weir_width,diffusivity\n"
            "0,100,10000,15,5,10,36,200,4,0.2,0,0.36\n"
            "1,30,1003,15,5,10,36,200,4,0.1,1.0,0.36\n"
            "0,100,10000,15,5,10,0,200,4,0.2,0,0.36\n"
            "0,1001,10000,15,5,10,36,200,4,0.2,0,0.36\n"
            "0,100,1000,15,5,10,36,200,4,0.2,0,0.36\n"
            "1,4,11,15,5,10,36,200,1.25,0.1,1.0,0.36\n"
            "0,100,10000,15,5,10,36,200,4,0.1,0,0.036\n");
  const ProgramRun run =
      sweep({"run", dir.file("cases.csv"), "-o", dir.file("out"), "-j", "3", "--keep-files",
             "--no-charts", "--allow-unstable", "--model", "seed"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = lines(dir.read("out/results.csv"));
  ASSERT_EQ(rows.size(), 8u);
  // The columns of every earlier version first, in their order.
  EXPECT_EQ(rows[0],
            "case,inlet_shape,nodes,steps,initial_temp,inlet_temp,supply_limit_temp,flow_rate,"
            "tank_volume,water_depth,inlet_size,weir_width,diffusivity,status,reason,Ar,K,L,"
            "Tlimit,Qs,Etas,Eta1,model,diffusion_number,courant,stability,limit_reached,"
            "limit_time,heat_residual,min_theta,max_theta,flags,label,usable_energy_kWh,"
            "time_to_limit_h,outlet_end_C,case_id,charge_hours");
  for (size_t i = 1; i < rows.size(); ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "out/cases/%06zu", i);
    const std::string caseDir = dir.file(name);
    // tssim itself, in a directory of its own holding the same ts.dat.
    ScratchDir alone;
    alone.write("ts.dat", tssim_test::readFile(caseDir + "/ts.dat"));
    const ProgramRun tssim = tssim_test::runTssim(alone.path());
    const auto f = fields(rows[i]);
    ASSERT_EQ(f.size(), 38u) << rows[i];
    EXPECT_EQ(f[37], "") << "a study that gives its flows has no charge_hours";
    EXPECT_EQ(f[22], "seed");
    EXPECT_EQ(f[13], std::to_string(tssim.status)) << rows[i];
    if (tssim.status == 0) {
      // ts.out holds " Ar K L Tlimit Qs Etas Eta1" with CR LF; where the
      // outflow never passed the limit, the row leaves Qs and Etas empty
      // (they do not exist) and ts.out has its 0.
      std::string expected;
      for (size_t k = 15; k < 22; ++k) {
        const bool undefined = (k == 19 || k == 20) && f[k].empty();
        if (undefined) {
          EXPECT_NE(f[31].find("no_limit"), std::string::npos) << rows[i];
        }
        expected += " " + (undefined ? std::string("0.000000") : f[k]);
      }
      EXPECT_EQ(expected + "\r\n", alone.read("ts.out")) << rows[i];
      EXPECT_EQ(tssim_test::readFile(caseDir + "/ts.out"), alone.read("ts.out"));
      EXPECT_EQ(tssim_test::readFile(caseDir + "/ondo.out"), alone.read("ondo.out"));
      EXPECT_EQ(f[14], "");
    } else {
      EXPECT_FALSE(alone.exists("ts.out"));
      EXPECT_FALSE(std::filesystem::exists(caseDir + "/ts.out"));
      EXPECT_NE(f[14], "");
      EXPECT_EQ(f[19], "");  // no figures
    }
  }
  EXPECT_EQ(fields(rows[3])[14], "zero_flow_rate");
  EXPECT_EQ(fields(rows[3])[15], "");  // not derived
  EXPECT_EQ(fields(rows[4])[14], "too_many_nodes");
  EXPECT_EQ(fields(rows[5])[14], "diverged");
  EXPECT_NE(fields(rows[5])[15], "");  // derived before it diverged
  // The values as their shortest decimals, which read back as the row.
  EXPECT_EQ(rows[2].rfind("2,1,30,1003,15,5,10,36,200,4,0.1,1,0.36,0,,", 0), 0u) << rows[2];
}

TEST(SweepSurvives, KillNineAndSigtermThenResumesToTheSameResults) {
  ScratchDir dir;
  dir.write("study.toml", kSlowStudy);
  const ProgramRun whole =
      sweep({"run", dir.file("study.toml"), "-o", dir.file("whole"), "--no-charts"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string expected = dir.read("whole/results.csv");

  for (int signal : {SIGKILL, SIGTERM}) {
    const std::string out = dir.file(signal == SIGKILL ? "killed" : "stopped");
    {
      Background b({"run", dir.file("study.toml"), "-o", out, "-j", "1", "--no-charts"});
      // Progress is told after each commit; a group may be empty.
      ASSERT_TRUE(b.waitForACommittedCase());
      b.signal(signal);
      EXPECT_EQ(b.finish(), signal == SIGKILL ? 128 + SIGKILL : 130);
    }
    EXPECT_FALSE(std::filesystem::exists(out + "/results.csv"));
    const ProgramRun resumed = sweep({"run", dir.file("study.toml"), "-o", out, "--no-charts"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    // Some cases were safe before the resumed run, and it ran the rest.
    EXPECT_EQ(resumed.err.find("(0 before)"), std::string::npos) << resumed.err;
    EXPECT_EQ(tssim_test::readFile(out + "/results.csv"), expected);
  }
}

// Killed while it writes the cases' files, a run leaves every case
// directory whole or absent; the next run writes what is missing.
TEST(SweepSurvives, KillNineDuringKeepFilesLeavesNoCaseDirectoryShort) {
  ScratchDir dir;
  dir.write("study.toml", kSlowStudy);
  const std::string out = dir.file("out");
  const auto checkWhole = [&] {
    int whole = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out + "/cases")) {
      const std::string name = entry.path().filename().string();
      if (name.front() == '.') continue;  // a killed write's scratch
      const std::string ondo = tssim_test::readFile(entry.path().string() + "/ondo.out");
      EXPECT_EQ(std::count(ondo.begin(), ondo.end(), '\n'), 201) << name;
      ++whole;
    }
    return whole;
  };
  {
    Background b({"run", dir.file("study.toml"), "-o", out, "-j", "2", "--no-charts",
                  "--keep-files"});
    ASSERT_TRUE(b.waitForACommittedCase());
    b.signal(SIGKILL);
    EXPECT_EQ(b.finish(), 128 + SIGKILL);
  }
  checkWhole();
  const ProgramRun resumed =
      sweep({"run", dir.file("study.toml"), "-o", out, "--no-charts", "--keep-files"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(checkWhole(), 120);
}

// The outputs are made once the cases are in: a run ended while its cases
// run leaves no drawing process, no scratch and no half report, and the
// next run writes them whole.
TEST(SweepSurvives, ARunEndedDuringItsCasesLeavesNoProcessOrScratchBehind) {
  ScratchDir dir;
  dir.write("study.toml", kSlowStudy);
  for (int signal : {SIGKILL, SIGTERM}) {
    const std::string out = dir.file(signal == SIGKILL ? "killed" : "stopped");
    {
      Background b({"run", dir.file("study.toml"), "-o", out, "-j", "1"});
      ASSERT_TRUE(b.waitForACommittedCase());
      b.signal(signal);
      EXPECT_EQ(b.finish(), signal == SIGKILL ? 128 + SIGKILL : 130);
      EXPECT_TRUE(b.errorStreamEndsWithin(10)) << "a process outlived the run";
    }
    const auto scratch = [&] {
      int n = 0;
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(out + "/charts", ec)) {
        n += e.path().filename().string().rfind(".charts-", 0) == 0 ? 1 : 0;
      }
      return n;
    };
    EXPECT_EQ(scratch(), 0);
    EXPECT_FALSE(std::filesystem::exists(out + "/report.html.part"));
    EXPECT_FALSE(std::filesystem::exists(out + "/report.html"));
    ASSERT_EQ(sweep({"run", dir.file("study.toml"), "-o", out}).status, 0);
    EXPECT_EQ(scratch(), 0);
    EXPECT_TRUE(std::filesystem::exists(out + "/charts/breakthrough.png"));
    EXPECT_TRUE(std::filesystem::exists(out + "/report.html"));
  }
}

// A second run in a directory one is working in waits for the study's
// database (and, past its wait, fails); the first run's charts, drawn in
// its scratch directory beside them, are not taken for a killed run's.
TEST(SweepStudyDirectory, ASecondRunInADirectoryInUseLeavesTheFirstWhole) {
  ScratchDir dir;
  dir.write("study.toml", kSlowStudy);
  const std::string out = dir.file("out");
  Background first({"run", dir.file("study.toml"), "-o", out, "-j", "1"});
  ASSERT_TRUE(first.waitForACommittedCase());
  const ProgramRun second = sweep({"run", dir.file("study.toml"), "-o", out});
  EXPECT_EQ(first.finish(), 0);
  EXPECT_TRUE(second.status == 0 || second.status == 1) << second.err;
  for (const char* chart : {"breakthrough.png", "heatmap-Etas.svg"}) {
    EXPECT_TRUE(std::filesystem::exists(out + "/charts/" + chart)) << chart;
  }
}

TEST(SweepStudyDirectory, AChangedStudyKeepsItsFinishedCasesAndRestartRunsAll) {
  ScratchDir dir;
  dir.write("a.toml", studyText("nodes = [50, 100]\n"));
  // A value added between the two, and the order of the others turned.
  dir.write("b.toml", studyText("nodes = [100, 60, 50]\n"));
  ASSERT_EQ(sweep({"run", dir.file("a.toml"), "-o", dir.file("out"), "--no-charts"}).status, 0);
  const ProgramRun again = sweep({"run", dir.file("a.toml"), "-o", dir.file("out"), "--no-charts"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.err.find("0 cases run now (2 before)"), std::string::npos) << again.err;
  const ProgramRun grown = sweep({"run", dir.file("b.toml"), "-o", dir.file("out"), "--no-charts"});
  ASSERT_EQ(grown.status, 0) << grown.err;
  EXPECT_NE(grown.err.find("3 cases: 2 reused, 1 run now"), std::string::npos) << grown.err;
  ASSERT_EQ(sweep({"run", dir.file("b.toml"), "-o", dir.file("fresh"), "--no-charts"}).status, 0);
  EXPECT_EQ(dir.read("out/results.csv"), dir.read("fresh/results.csv"));
  EXPECT_EQ(fields(lines(dir.read("out/results.csv"))[2])[2], "60");
  const ProgramRun restarted =
      sweep({"run", dir.file("b.toml"), "-o", dir.file("out"), "--no-charts", "--restart"});
  EXPECT_EQ(restarted.status, 0);
  EXPECT_NE(restarted.err.find("3 cases run now (0 before)"), std::string::npos) << restarted.err;
  EXPECT_EQ(dir.read("out/results.csv"), dir.read("fresh/results.csv"));
}

// A study whose conserving rows were run by an earlier version of the
// conserving model (its meta says so, or, made before versions were kept,
// says nothing) runs them again and keeps its seed rows; export says what
// it exports.
TEST(SweepStudyDirectory, RowsOfAnEarlierConservingModelRunAgain) {
  ScratchDir dir;
  dir.write("s.toml", studyText("model = [\"seed\", \"conserving\"]\n", "2000", "20"));
  ASSERT_EQ(sweep({"run", dir.file("s.toml"), "-o", dir.file("out"), "--no-charts"}).status, 0);
  const std::string table = dir.read("out/results.csv");
  // As a study made before versions were kept: no version, the checksum
  // over what is left.
  const std::string db = dir.file("out/sweep.db");
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(handle, "DELETE FROM meta WHERE key = 'conserving_version'", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  std::vector<std::pair<std::string, std::string>> entries;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(handle, "SELECT key, value FROM meta WHERE key <> 'checksum' ORDER BY key",
                     -1, &q, nullptr);
  std::string all;
  while (sqlite3_step(q) == SQLITE_ROW) {
    all += std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))) + "=" +
           reinterpret_cast<const char*>(sqlite3_column_text(q, 1)) + "\n";
  }
  sqlite3_finalize(q);
  uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a 64 of the text and its separator
  for (const char c : all + "\x1f") h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  const std::string sum = "UPDATE meta SET value = '" +
                          std::to_string(static_cast<int64_t>(h)) + "' WHERE key = 'checksum'";
  ASSERT_EQ(sqlite3_exec(handle, sum.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(handle);

  const ProgramRun exported = sweep({"export", dir.file("out"), "--no-charts"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_NE(exported.err.find("earlier version of the conserving model (1; this is"),
            std::string::npos)
      << exported.err;
  const ProgramRun again = sweep({"run", dir.file("s.toml"), "-o", dir.file("out"), "--no-charts"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("2 cases: 1 reused, 1 run now"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("they run again"), std::string::npos) << again.err;
  EXPECT_EQ(dir.read("out/results.csv"), table);
  // Now of this version: nothing more runs, nothing more is said.
  const ProgramRun third = sweep({"run", dir.file("s.toml"), "-o", dir.file("out"), "--no-charts"});
  EXPECT_NE(third.err.find("0 cases run now (2 before)"), std::string::npos) << third.err;
  EXPECT_EQ(third.err.find("earlier version"), std::string::npos) << third.err;
}

TEST(SweepStudyDirectory, KeepFilesOnAFinishedStudyWritesTheFilesTssimWrites) {
  ScratchDir dir;
  // The last case is refused: its directory holds its ts.dat alone.
  dir.write("s.toml", studyText("nodes = [50, 100, 1001]\n"));
  ASSERT_EQ(sweep({"run", dir.file("s.toml"), "-o", dir.file("late"), "--no-charts"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("late/cases")));
  const ProgramRun late =
      sweep({"run", dir.file("s.toml"), "-o", dir.file("late"), "--no-charts", "--keep-files"});
  ASSERT_EQ(late.status, 0) << late.err;
  EXPECT_NE(late.err.find("3 finished cases run again to write their files"), std::string::npos)
      << late.err;
  ASSERT_EQ(
      sweep({"run", dir.file("s.toml"), "-o", dir.file("early"), "--no-charts", "--keep-files"})
          .status,
      0);
  for (const char* file :
       {"000001/ts.dat", "000001/ts.out", "000001/ondo.out", "000002/ondo.out", "000003/ts.dat"}) {
    EXPECT_EQ(dir.read(std::string("late/cases/") + file),
              dir.read(std::string("early/cases/") + file))
        << file;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("late/cases/000003/ts.out")));
  // Once written, they are not written again.
  const ProgramRun again =
      sweep({"run", dir.file("s.toml"), "-o", dir.file("late"), "--no-charts", "--keep-files"});
  EXPECT_EQ(again.err.find("run again to write"), std::string::npos) << again.err;
}

TEST(SweepSurvives, KillNineInAGrownStudyThenResumes) {
  ScratchDir dir;
  // The slow study less its last inlet size, then all of it.
  const std::string half =
      std::string(kSlowStudy).replace(kSlowStudy.find("count = 12"), 10, "count = 6");
  dir.write("half.toml", half);
  dir.write("study.toml", kSlowStudy);
  ASSERT_EQ(sweep({"run", dir.file("study.toml"), "-o", dir.file("whole"), "--no-charts"}).status,
            0);
  ASSERT_EQ(sweep({"run", dir.file("half.toml"), "-o", dir.file("out"), "--no-charts"}).status, 0);
  {
    Background b({"run", dir.file("study.toml"), "-o", dir.file("out"), "-j", "1", "--no-charts"});
    ASSERT_TRUE(b.waitForACommittedCase());
    b.signal(SIGKILL);
    EXPECT_EQ(b.finish(), 128 + SIGKILL);
  }
  const ProgramRun resumed =
      sweep({"run", dir.file("study.toml"), "-o", dir.file("out"), "--no-charts"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  // The grown study was safe before the kill: the resumed run only goes on.
  EXPECT_EQ(resumed.err.find("reused"), std::string::npos) << resumed.err;
  EXPECT_EQ(dir.read("out/results.csv"), dir.read("whole/results.csv"));
}

// A directory whose database path SQLite could not open is refused before
// anything is made.
TEST(SweepStudyDirectory, APathTooLongForSqliteIsRefusedBeforeAnythingIsMade) {
  ScratchDir dir;
  dir.write("s.toml", studyText("nodes = [50, 100]\n", "{ stability = 0.125 }"));
  std::string deep = dir.file("top");
  for (int i = 0; i < 9; ++i) deep += "/" + std::string(60, 'd');
  const ProgramRun run = sweep({"run", dir.file("s.toml"), "-o", deep});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("longer than SQLite opens"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("top")));
}

// Writers of a study directory take turns: two exports at once, and an
// export beside a run, each wait for the other and end well; none calls a
// good database damaged.
TEST(SweepStudyDirectory, ExportsAndRunsInOneDirectoryTakeTurns) {
  ScratchDir dir;
  dir.write("study.toml", kSlowStudy);
  const std::string out = dir.file("out");
  ASSERT_EQ(sweep({"run", dir.file("study.toml"), "-o", out}).status, 0);
  const std::string table = dir.read("out/results.csv");
  {
    Background first({"export", out});
    const ProgramRun second = sweep({"export", out});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(first.finish(), 0);
  }
  EXPECT_EQ(dir.read("out/results.csv"), table);
  {
    Background run({"run", dir.file("study.toml"), "-o", out, "-j", "1", "--restart"});
    ASSERT_TRUE(run.waitForACommittedCase());
    const ProgramRun exported = sweep({"export", out, "--no-charts"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.err.find("in use by another tssim-sweep: waiting for it"),
              std::string::npos)
        << exported.err;
    EXPECT_EQ(exported.err.find("damaged"), std::string::npos) << exported.err;
    EXPECT_EQ(run.finish(), 0);
  }
  EXPECT_EQ(dir.read("out/results.csv"), table);
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
}

TEST(SweepStudyFile, BadInputWritesNothing) {
  ScratchDir dir;
  dir.write("bad.toml", studyText("flow_rate = []\n"));
  const ProgramRun run = sweep({"run", dir.file("bad.toml"), "-o", dir.file("out")});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("tssim-sweep: " + dir.file("bad.toml") + ":16:13: an empty list", 0), 0u)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

TEST(SweepCommandLine, UsageErrorsExitTwo) {
  ScratchDir dir;
  dir.write("s.toml", studyText("nodes = [50]\n"));
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"run", dir.file("s.toml")},
      {"run", dir.file("s.toml"), "-o", dir.file("o"), "-j", "0"},
      {"run", dir.file("s.toml"), "-o", dir.file("o"), "--shard", "4/4"},
      {"run", dir.file("s.toml"), "-o", dir.file("o"), "--shard", "x"},
      {"run", dir.file("s.toml"), "-o", dir.file("o"), "--bogus"},
      {"export"},
      {"export", dir.file("nothing-here")},
  };
  for (const auto& args : bad) {
    EXPECT_EQ(sweep(args).status, 2) << (args.empty() ? "" : args[0]) << " " << args.size();
  }
  EXPECT_EQ(sweep({"--help"}).status, 0);
  EXPECT_EQ(sweep({"run", "--help"}).status, 0);
  EXPECT_NE(sweep({"--version"}).out.find("tssim-sweep "), std::string::npos);
}

struct PngFacts {
  png_uint_32 width = 0, height = 0;
  std::set<uint32_t> colours;
  std::vector<png_byte> pixels;  // R, G, B
};

PngFacts decodePng(const std::string& path) {
  PngFacts facts;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return facts;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return facts;
  facts.width = image.width;
  facts.height = image.height;
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
    facts.colours.insert(
        static_cast<uint32_t>(pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]));
  }
  facts.pixels = std::move(pixels);
  return facts;
}

// The text an SVG holds as text, or nothing when it is not well-formed XML.
std::optional<std::string> svgText(const std::string& text) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  std::string all;
  XML_SetUserData(parser, &all);
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int n) {
    static_cast<std::string*>(data)->append(s, static_cast<size_t>(n));
  });
  const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok ? std::optional(all) : std::nullopt;
}

TEST(SweepCharts, DecodeAsPicturesThatSayWhatTheyHold) {
  ScratchDir dir;
  // A log-spaced range, a value written with a needless decimal, a third
  // value held.
  dir.write("s.toml",
            studyText("inlet_size = { from = 0.1, to = 0.4, count = 3, scale = \"log\" }\n"
                      "flow_rate = [36.0, 54.0]\nwater_depth = [4.0, 5.0]\n",
                      "{ stability = 0.125 }"));
  ASSERT_EQ(sweep({"run", dir.file("s.toml"), "-o", dir.file("out"), "--model", "seed"}).status, 0);
  for (const char* name : {"figures-inlet_size", "figures-flow_rate", "figures-water_depth",
                           "breakthrough", "heatmap-Etas"}) {
    const PngFacts png = decodePng(dir.file(std::string("out/charts/") + name + ".png"));
    EXPECT_EQ(png.width, 1200u) << name;
    EXPECT_EQ(png.height, 800u) << name;
    // Background, black axes and text, and lines of at least two colours
    // (antialiasing adds their blends).
    EXPECT_GT(png.colours.size(), 4u) << name;
    const std::optional<std::string> text =
        svgText(dir.read(std::string("out/charts/") + name + ".svg"));
    ASSERT_TRUE(text.has_value()) << name;
    // The SVG's words are text; every chart says what it holds fixed.
    EXPECT_NE(text->find("held at "), std::string::npos) << name << ": " << *text;
    if (std::string(name).rfind("figures", 0) == 0) {
      EXPECT_TRUE(png.colours.count(0x1f77b4) > 0 && png.colours.count(0xff7f0e) > 0) << name;
    }
  }
  // The report names the values as the rows write them (36, not 36.0).
  EXPECT_NE(reportData(dir.read("out/report.html")).find(R"("values":["36","54"])"),
            std::string::npos);
  const std::string inlet = *svgText(dir.read("out/charts/figures-inlet_size.svg"));
  EXPECT_NE(inlet.find("held at water_depth 4 m"), std::string::npos) << inlet;
  EXPECT_NE(inlet.find("flow_rate 36 m³/h"), std::string::npos) << inlet;  // not 36.0
  EXPECT_NE(inlet.find("10-1"), std::string::npos) << inlet;               // a log axis: 10^-1
  EXPECT_EQ(svgText(dir.read("out/charts/figures-flow_rate.svg"))->find("10-1"), std::string::npos);
  // The supply limit, drawn in red across the breakthrough chart.
  EXPECT_GT(decodePng(dir.file("out/charts/breakthrough.png")).colours.count(0xd62728), 0u);
  EXPECT_NE(svgText(dir.read("out/charts/breakthrough.svg"))->find("supply limit 10 °C"),
            std::string::npos);
  // export draws them again from the database alone, and writes the report
  // the run wrote from the pictures it kept as the cases ran. (The run drew
  // its breakthrough charts while its other cases ran, from their own.)
  const std::vector<png_byte> breakthrough =
      decodePng(dir.file("out/charts/breakthrough.png")).pixels;
  const std::string breakthroughSvg = dir.read("out/charts/breakthrough.svg");
  std::filesystem::remove_all(dir.file("out/charts"));
  const std::string report = dir.read("out/report.html");
  EXPECT_EQ(sweep({"export", dir.file("out")}).status, 0);
  EXPECT_EQ(dir.read("out/charts/breakthrough.svg"), breakthroughSvg);
  EXPECT_TRUE(decodePng(dir.file("out/charts/breakthrough.png")).pixels == breakthrough);
  EXPECT_EQ(dir.read("out/report.html"), report);
}

// A new study's run makes its table and report from the rows it committed,
// without reading them back; export reads them all from the database: the
// same files, for a study with refused and flagged rows, and for one whose
// pictures fill several blocks.
TEST(SweepStudyDirectory, ARunsTableAndReportAreWhatExportReadsBack) {
  for (const std::string& vary :
       {std::string("nodes = [2, 50, 100]\ndiffusivity = [0.36, 30]\n"),
        std::string("diffusivity = { from = 0.3, to = 0.4, count = 120 }\n")}) {
    ScratchDir dir;
    dir.write("s.toml", studyText(vary, "2000"));
    const ProgramRun run = sweep(
        {"run", dir.file("s.toml"), "-o", dir.file("out"), "--no-charts", "--allow-unstable"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string table = dir.read("out/results.csv"), report = dir.read("out/report.html");
    EXPECT_FALSE(dir.exists("out/report.html.part"));
    if (vary.rfind("nodes", 0) == 0) {
      EXPECT_NE(table.find("too_few_nodes"), std::string::npos);
    }
    ASSERT_EQ(sweep({"export", dir.file("out"), "--no-charts"}).status, 0);
    EXPECT_EQ(dir.read("out/results.csv"), table) << vary;
    EXPECT_EQ(dir.read("out/report.html"), report) << vary;
  }
}

TEST(SweepCharts, AChartWithNothingToDrawIsNotWrittenAndTheSummarySaysWhy) {
  ScratchDir dir;
  // Every case refused: a flow of 0.
  dir.write("s.toml", studyText("flow_rate = [0.0]\ninlet_size = [0.1, 0.2]\n"));
  const ProgramRun r = sweep({"run", dir.file("s.toml"), "-o", dir.file("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(dir.exists("out/charts/breakthrough.png"));
  EXPECT_FALSE(dir.exists("out/charts/figures-flow_rate.svg"));
  EXPECT_NE(r.err.find("breakthrough: not drawn, as none of its cases completed"),
            std::string::npos)
      << r.err;
}

// A chart's process draws its frame, legend and heading while the cases
// run, as though every case will finish. When one of the breakthrough
// chart's cases is refused, the chart is what a study without that value
// draws: no legend entry, no colour given to it.
TEST(SweepCharts, ACurveWhoseCaseDidNotFinishLeavesNoTraceOfWhatWasDrawnAhead) {
  ScratchDir dir;
  dir.write("with.toml", studyText("flow_rate = [36.0, 0.0, 54.0]\n"));  // a flow of 0: refused
  dir.write("without.toml", studyText("flow_rate = [36.0, 54.0]\n"));
  for (const char* study : {"with", "without"}) {
    ASSERT_EQ(sweep({"run", dir.file(std::string(study) + ".toml"), "-o", dir.file(study)}).status,
              0);
  }
  const PngFacts with = decodePng(dir.file("with/charts/breakthrough.png"));
  ASSERT_EQ(with.width, 1200u);
  EXPECT_TRUE(with.pixels == decodePng(dir.file("without/charts/breakthrough.png")).pixels);
}

// A title of thousands of characters (which PLplot's SVG output cannot
// draw: under the address sanitizer it writes past its buffer) is cut for
// the charts, with an ellipsis; the report keeps it whole.
TEST(SweepCharts, AVeryLongTitleIsCutForTheChartsAndDrawn) {
  ScratchDir dir;
  std::string study =
      studyText("flow_rate = [18.0, 36.0]\ninlet_size = [0.1, 0.2]\n", "{ stability = 0.125 }");
  const std::string title(3000, 'T');
  study.replace(study.find("\"test\""), 6, "\"" + title + " and words\"");
  dir.write("s.toml", study);
  const ProgramRun run = sweep({"run", dir.file("s.toml"), "-o", dir.file("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/charts/breakthrough.svg")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/charts/heatmap-Etas.svg")));
  EXPECT_NE(dir.read("out/report.html").find(title), std::string::npos);
}

TEST(SweepCharts, OneThatPlplotCannotDrawFailsTheRunAndIsNamed) {
  ScratchDir dir;
  dir.write("s.toml", studyText("inlet_size = [0.1, 0.2]\n"));
  std::filesystem::create_directories(dir.file("no-drivers"));
  // PLplot ends a process that finds no driver with exit(1): that is a chart
  // not drawn, never one with nothing to draw.
  const ProgramRun r = tssim_test::runProgram(
      "/bin/sh", "/",
      {"-c", "PLPLOT_DRV_DIR='" + dir.file("no-drivers") + "' exec '" + TSSIM_SWEEP_BINARY +
                 "' run '" + dir.file("s.toml") + "' -o '" + dir.file("out") + "'"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("the chart could not be drawn"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("not drawn, as"), std::string::npos) << r.err;
  // What does not need PLplot is written.
  EXPECT_EQ(lines(dir.read("out/results.csv")).size(), 3u);
  EXPECT_TRUE(dir.exists("out/report.html"));
}

TEST(SweepOutput, APlantedLinkBesideTheCsvIsNotFollowed) {
  ScratchDir dir;
  dir.write("s.toml", studyText("nodes = [50, 100, 150]\n"));
  dir.write("victim", "keep me");
  std::filesystem::create_directories(dir.file("out"));
  // The new results.csv is written beside the old one first: there, a link.
  std::filesystem::create_symlink(dir.file("victim"), dir.file("out/results.csv.part"));
  const ProgramRun run =
      sweep({"run", dir.file("s.toml"), "-o", dir.file("out"), "--no-charts", "--allow-unstable"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read("victim"), "keep me");
  EXPECT_EQ(lines(dir.read("out/results.csv")).size(), 4u);
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::symlink_status(dir.file("out/results.csv.part"))));
}

TEST(SweepFullDisk, AKeptFileThatCannotBeWrittenIsNamedWithTheReason) {
  ScratchDir dir;
  dir.write("s.toml", studyText("nodes = [50, 100, 150]\n"));
  std::filesystem::create_directories(dir.file("out"));
  dir.write("out/cases", "a file where the case directories go");
  const ProgramRun run = sweep({"run", dir.file("s.toml"), "-o", dir.file("out"), "-j", "1",
                                "--keep-files", "--no-charts", "--allow-unstable"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Not a directory"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("cases"), std::string::npos) << run.err;
}

// A case directory is written whole in a scratch directory that then takes
// its name: a link planted there (to a colleague's case) is replaced, not
// written through, and a link in place of cases/ itself is refused.
TEST(SweepOutput, KeptCaseFilesReplaceALinkAndNeverFollowIt) {
  ScratchDir dir;
  dir.write("s.toml", studyText("nodes = [50, 100, 150]\n"));
  std::filesystem::create_directories(dir.file("colleague"));
  dir.write("colleague/ts.dat", "their case");
  std::filesystem::create_directories(dir.file("out/cases"));
  std::filesystem::create_directory_symlink(dir.file("colleague"), dir.file("out/cases/000002"));
  const ProgramRun run = sweep({"run", dir.file("s.toml"), "-o", dir.file("out"), "--keep-files",
                                "--no-charts", "--allow-unstable"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read("colleague/ts.dat"), "their case");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("out/cases/000002")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/cases/000002/ondo.out")));

  dir.write("s2.toml", studyText("nodes = [50, 100]\n"));
  std::filesystem::create_directories(dir.file("other"));
  std::filesystem::create_directory_symlink(dir.file("colleague"), dir.file("other/cases"));
  const ProgramRun refused = sweep({"run", dir.file("s2.toml"), "-o", dir.file("other"),
                                    "--keep-files", "--no-charts", "--allow-unstable"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is a link"), std::string::npos) << refused.err;
  EXPECT_EQ(dir.read("colleague/ts.dat"), "their case");
}

// The table and the report are written on threads of their own: a write
// that fails still fails the command, naming its file, and leaves the other.
TEST(SweepFullDisk, ATableOrReportThatCannotBeWrittenFailsTheExportAndIsNamed) {
  for (const auto& [blocked, other] :
       {std::pair{"results.csv", "report.html"}, std::pair{"report.html", "results.csv"}}) {
    ScratchDir dir;
    dir.write("s.toml", studyText("nodes = [50, 100, 150]\n"));
    ASSERT_EQ(
        sweep({"run", dir.file("s.toml"), "-o", dir.file("out"), "--no-charts", "--allow-unstable"})
            .status,
        0);
    std::filesystem::remove(dir.file("out/" + std::string(blocked)));
    std::filesystem::remove(dir.file("out/" + std::string(other)));
    // A directory in its place: the new file cannot be renamed over it.
    std::filesystem::create_directories(dir.file("out/" + std::string(blocked) + "/in-the-way"));
    const ProgramRun run = sweep({"export", dir.file("out"), "--no-charts"});
    EXPECT_EQ(run.status, 1) << blocked;
    EXPECT_NE(run.err.find(std::string(blocked) + ": "), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("out/" + std::string(other)))) << other;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/" + std::string(blocked) + ".part")));
  }
}

TEST(SweepFullDisk, ASmallFileSystemLosesNothingCommitted) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  ScratchDir dir;
  dir.write("s.toml", kSlowStudy);
  const std::string small = dir.file("small");
  std::filesystem::create_directories(small);
  if (mount("tssim-test", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  // The kept files fill the disk after a few dozen cases; on one thread
  // that takes most of a second, well after the first group is committed,
  // however loaded the machine.
  const ProgramRun run = sweep(
      {"run", dir.file("s.toml"), "-o", small + "/out", "-j", "1", "--keep-files", "--no-charts"});
  std::filesystem::copy(small + "/out", dir.file("copy"), std::filesystem::copy_options::recursive);
  umount(small.c_str());
  EXPECT_NE(run.status, 0);
  // The database or a kept file, whichever met the full disk first, named.
  EXPECT_TRUE(run.err.find(small + "/out/") != std::string::npos &&
              (run.err.find("No space left on device") != std::string::npos ||
               run.err.find("disk is full") != std::string::npos))
      << run.err;
  const int64_t committed = committedCases(dir.file("copy/sweep.db"));
  EXPECT_GT(committed, 0);
  EXPECT_LT(committed, 120);
  // Resumed where there is room, the study ends as an uninterrupted one.
  const ProgramRun resumed =
      sweep({"run", dir.file("s.toml"), "-o", dir.file("copy"), "--keep-files", "--no-charts"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  ASSERT_EQ(sweep({"run", dir.file("s.toml"), "-o", dir.file("whole"), "--no-charts"}).status, 0);
  EXPECT_EQ(dir.read("copy/results.csv"), dir.read("whole/results.csv"));
}

}  // namespace

namespace {

using namespace tssim_test::sweep_support;

TEST(SweepStudyFile, ABaseFileWithReadingNotesIsRefusedUnlessAccepted) {
  ScratchDir dir;
  dir.write("ts.dat", "0 100 10000 15 5 10 36 200 4 0.2 0 0,36\n");
  dir.write("s.toml", "[base]\nfile = \"ts.dat\"\n[vary]\nnodes = [50, 100]\n");
  const ProgramRun refused = sweep({"run", dir.file("s.toml"), "-o", dir.file("o"), "--no-charts"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(
      refused.err.find("ts.dat:1:36: diffusivity: '0,36' read as 0 (',' is not a decimal point: write 0.36)"),
      std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--accept-notes"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("o")));
  const ProgramRun accepted =
      sweep({"run", dir.file("s.toml"), "-o", dir.file("o"), "--no-charts", "--accept-notes"});
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  EXPECT_EQ(lines(dir.read("o/results.csv")).size(), 3u);
}

}  // namespace

// The study library's public face (tssim/study.h): a table's run, a case
// run as a study runs it, a directory that holds no study.

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "support/scratch.h"
#include "tssim/study.h"

namespace {

using tssim_test::linesOf;

std::string header() {
  std::string out;
  for (const tssim::study::Column& c : tssim::study::resultsColumns()) {
    if (!out.empty()) out += ',';
    out += c.name;
  }
  return out;
}

// Two small tanks, stable at their steps.
const char* kTable =
    "inlet_shape,nodes,steps,initial_temp,inlet_temp,supply_limit_temp,flow_rate,tank_volume,"
    "water_depth,inlet_size,weir_width,diffusivity\n"
    "0,40,2000,12,6,9,20,100,3,0.15,0,0.2\n"
    "0,40,2000,12,6,9,30,100,3,0.25,0,0.2\n";

TEST(StudyApi, ATableRunsIntoTheRowsOfResultsCsv) {
  const std::atomic<bool> stop{false};
  const std::vector<std::string> rows =
      linesOf(tssim::study::runTable("table", kTable, tssim::study::TableRun{}, stop));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], header());
  EXPECT_EQ(rows[1].substr(0, 2), "1,");
  EXPECT_EQ(rows[2].substr(0, 2), "2,");
}

TEST(StudyApi, ACaseRunsAsItsStudyRowHasIt) {
  const std::atomic<bool> stop{false};
  const std::vector<std::string> rows =
      linesOf(tssim::study::runTable("table", kTable, tssim::study::TableRun{}, stop));
  const std::optional<tssim::study::CaseRun> run = tssim::study::runCase(
      "0 40 2000 12 6 9 20 100 3 0.15 0 0.2", tssim::Model::kConserving, 3, 10, false, stop);
  ASSERT_TRUE(run.has_value());
  ASSERT_TRUE(run->result && run->result->completed());
  std::string fields;
  for (const std::string& f : run->fields) {
    if (!fields.empty()) fields += ',';
    fields += f;
  }
  EXPECT_EQ(fields, rows[1]);
  EXPECT_FALSE(run->curve.empty());
  EXPECT_LE(run->curve.size(), 10u);
}

TEST(StudyApi, WhatCannotRunIsRefusedWithItsReason) {
  const std::atomic<bool> stop{false};
  // A table with a column no study has.
  EXPECT_THROW(tssim::study::runTable("table", "nodes,colour\n40,red\n", {}, stop),
               tssim::study::StudyRefused);
  // Cases that would grow without bound (a tenth of the stable steps).
  const char* unstable =
      "inlet_shape,nodes,steps,initial_temp,inlet_temp,supply_limit_temp,flow_rate,tank_volume,"
      "water_depth,inlet_size,weir_width,diffusivity\n"
      "0,100,200,12,6,9,20,100,3,0.15,0,5\n";
  try {
    tssim::study::runTable("table", unstable, {}, stop);
    ADD_FAILURE() << "an unstable table ran";
  } catch (const tssim::study::StudyRefused& e) {
    EXPECT_TRUE(e.unstable()) << e.what();
  }
  tssim_test::ScratchDir empty;
  EXPECT_THROW(tssim::study::openStudy(empty.path(), {}), tssim::study::StudyRefused);
}

}  // namespace

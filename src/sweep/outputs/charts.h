#pragma once
// The charts of a study, drawn with PLplot: the figures against each varied
// value, and the breakthrough curves.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sweep/outputs/chart_cases.h"
#include "study/store/store.h"

namespace sweep {

inline constexpr int kChartWidth = 1200;
inline constexpr int kChartHeight = 800;

// Writes DIR/charts/figures-<name>.{png,svg} for each varied value,
// DIR/charts/breakthrough.{png,svg} and, with two varied values or more,
// DIR/charts/heatmap-Etas.{png,svg}, each drawn in a process of its own.
// The processes are made with the writer, where no other thread runs (a
// process forked beside another thread may inherit a lock it holds), and
// set up while the caller goes on; add() is given the finished cases in
// order (and keeps those the charts draw), draw() hands them over, and the
// processes draw while the caller writes the report, until finish(), which
// puts the charts in place. A
// chart with nothing to draw is not written: finish() returns lines that
// say which and why. Throws a Failure naming the file when one cannot be
// written (WriteFailure) or read back (ReadFailure), or the system cannot
// draw (kSystem).
// Whether this build draws charts (one without PLplot draws none, and its
// ChartWriter says so).
extern const bool kChartsDrawn;

class ChartWriter {
 public:
  // `meta` is kept by reference: it outlives the writer.
  ChartWriter(const std::string& dir, const StudyMeta& meta);
  // Removes what the writer of a run that was killed left beside the charts
  // (its scratch directories), this writer's own apart: only where no other
  // process works in the study directory (its lock held).
  void removeLeftovers();
  void add(const StoredCase& c);
  void draw();
  ~ChartWriter();
  ChartWriter(const ChartWriter&) = delete;
  ChartWriter& operator=(const ChartWriter&) = delete;
  std::vector<std::string> finish();

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

}  // namespace sweep

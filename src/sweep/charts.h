#pragma once
// The charts of a study, drawn with PLplot: the figures against each varied
// value, and the breakthrough curves.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sweep/store.h"

namespace sweep {

inline constexpr int kChartWidth = 1200;
inline constexpr int kChartHeight = 800;

// The case number of the given levels (mixed radix, the last axis fastest).
int64_t caseNumberOf(const std::vector<Axis>& axes, const std::vector<int>& levels);

// The cases whose outlet curve the breakthrough chart draws: up to twelve
// values of the first varied value, the others at their first value.
std::set<int64_t> breakthroughCases(const std::vector<Axis>& axes);

// Writes DIR/charts/figures-<name>.{png,svg} for each varied value and
// DIR/charts/breakthrough.{png,svg}. Throws std::runtime_error naming the
// file when one cannot be written.
void writeCharts(const std::string& dir, const StudyMeta& meta,
                 const std::vector<StoredCase>& cases);

}  // namespace sweep

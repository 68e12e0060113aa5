#pragma once
// Which cases a study's charts draw: what the run must keep for them (the
// breakthrough curves) whether or not the build draws charts.

#include <cstdint>
#include <set>
#include <vector>

#include "study/study/study.h"

namespace sweep {

// The most breakthrough curves a chart draws.
inline constexpr int kMaxCurves = 12;

// Up to `most` indices spread evenly over 0..count-1.
std::vector<int> spread(int count, int most);

// The case number of the given levels (mixed radix, the last axis fastest).
int64_t caseNumberOf(const std::vector<Axis>& axes, const std::vector<int>& levels);

// The levels of the first varied value whose cases the breakthrough chart
// draws, and the case of one of them (the other values at their first).
std::vector<int> breakthroughLevels(const std::vector<Axis>& axes);
int64_t breakthroughCase(const std::vector<Axis>& axes, int level);

// The cases whose outlet curve the breakthrough chart draws: up to twelve
// values of the first varied value, the others at their first value.
std::set<int64_t> breakthroughCases(const std::vector<Axis>& axes);

}  // namespace sweep

/*
 * Maps levels of a study's axes to case numbers and picks, for the breakthrough curves, evenly
 * spread levels of the first axis with the others at level 0.
 */
#include "sweep/outputs/chart_cases.h"

#include <cmath>

namespace sweep {

std::vector<int> spread(int count, int most) {
  std::vector<int> out;
  if (count <= most) {
    for (int i = 0; i < count; ++i) out.push_back(i);
    return out;
  }
  for (int i = 0; i < most; ++i) {
    // With count 25 and most 12, i = 1 gives 24 / 11, rounded to 2, and i = 11 gives 24, the last
    // index. most must be above 1 here.
    out.push_back(static_cast<int>(std::lround(static_cast<double>(i) * (count - 1) / (most - 1))));
  }
  return out;
}

std::vector<int> breakthroughLevels(const std::vector<Axis>& axes) {
  return axes.empty() ? std::vector<int>{0}
                      : spread(static_cast<int>(axes[0].texts.size()), kMaxCurves);
}

int64_t breakthroughCase(const std::vector<Axis>& axes, int level) {
  std::vector<int> levels(axes.size(), 0);
  if (!axes.empty()) levels[0] = level;
  return caseNumberOf(axes, levels);
}

int64_t caseNumberOf(const std::vector<Axis>& axes, const std::vector<int>& levels) {
  int64_t number = 0;
  for (size_t i = 0; i < axes.size(); ++i) {
    // Levels 1 and 2 on axes of 3 and 4 values: 1 * 4 + 2 = 6, so case 7.
    number = number * static_cast<int64_t>(axes[i].texts.size()) + levels[i];
  }
  return number + 1;
}

std::set<int64_t> breakthroughCases(const std::vector<Axis>& axes) {
  std::set<int64_t> out;
  for (int level : breakthroughLevels(axes)) out.insert(breakthroughCase(axes, level));
  return out;
}

}  // namespace sweep

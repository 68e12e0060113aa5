#pragma once
// "did you mean": the known name nearest to an unknown one, by edit
// distance, when it is near enough to be a slip (at most a third of its
// letters wrong, and two at least: a swapped pair).

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tssim::support {

inline size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean 'x'?)", or empty when no known name is near.
template <class Names>
std::string didYouMean(std::string_view unknown, const Names& known) {
  std::string best;
  size_t bestDistance = std::max<size_t>(2, unknown.size() / 3) + 1;
  for (const auto& name : known) {
    const size_t d = editDistance(unknown, name);
    if (d < bestDistance) {
      bestDistance = d;
      best = std::string(name);
    }
  }
  return best.empty() ? std::string() : " (did you mean '" + best + "'?)";
}

}  // namespace tssim::support

#pragma once
// How far a study has got, on standard error: a bar redrawn in place on a
// terminal, otherwise a line at each tenth of the study.

#include <chrono>
#include <cstdint>

namespace sweep {

class Progress {
 public:
  Progress(int64_t total, int64_t alreadyDone, bool terminal);
  void update(int64_t done, int64_t refused);
  // Ends the bar's line.
  void finish();
  double seconds() const;

 private:
  int64_t total_;
  int64_t startDone_;
  bool terminal_;
  int lastTenth_ = -1;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace sweep

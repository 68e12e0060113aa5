/*
 * Reports a study's progress on standard error from the counts given to update. Speed and time
 * left come from the clock started with the object, so it should be made as the work begins. On a
 * terminal each update redraws the bar; elsewhere a line appears only when the tenth reached
 * changes.
 */
#include "study/run/progress.h"

#include <cstdio>
#include <string>

namespace sweep {
namespace {

std::string duration(double s) {
  // Also catches NaN and the -1 that update passes while there is no rate.
  if (!(s >= 0) || s > 1e7) return "--:--";
  // Rounds to the nearest second: 3725.4 gives 1:02:05.
  const long t = static_cast<long>(s + 0.5);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
  return buffer;
}

}  // namespace

Progress::Progress(int64_t total, int64_t alreadyDone, bool terminal)
    : total_(total), startDone_(alreadyDone), terminal_(terminal) {}

double Progress::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::update(int64_t done, int64_t refused) {
  const double elapsed = seconds();
  // Counts only this run's cases: resumed at 400 of 1000 and at 500 after 10 s, it gives 10/s and
  // 50 s left.
  const double rate = elapsed > 0 ? static_cast<double>(done - startDone_) / elapsed : 0;
  const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : -1;
  const double share = total_ > 0 ? static_cast<double>(done) / static_cast<double>(total_) : 1;
  if (terminal_) {
    constexpr int kWidth = 30;
    // Needs done to be within 0 and total_, or a repeat count below would be negative.
    const int filled = static_cast<int>(share * kWidth);
    std::fprintf(stderr, "\r[%s%s] %lld/%lld cases  %.1f/s  %s left  %lld refused\033[K",
                 std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), '-').c_str(),
                 static_cast<long long>(done), static_cast<long long>(total_), rate,
                 duration(left).c_str(), static_cast<long long>(refused));
    std::fflush(stderr);
    return;
  }
  const int tenth = static_cast<int>(share * 10);
  // lastTenth_ starts at -1, so the first update prints even at 0 %.
  if (tenth == lastTenth_) return;
  lastTenth_ = tenth;
  // The share done, rounded down: 279 of 280 is 99 %, not the tenth it
  // crossed.
  const long long percent = total_ > 0 ? static_cast<long long>(done * 100 / total_) : 100;
  std::fprintf(stderr, "tssim-sweep: %lld/%lld cases (%lld%%), %.1f/s, %s left, %lld refused\n",
               static_cast<long long>(done), static_cast<long long>(total_), percent, rate,
               duration(left).c_str(), static_cast<long long>(refused));
}

void Progress::finish() {
  if (terminal_) std::fprintf(stderr, "\n");
}

}  // namespace sweep

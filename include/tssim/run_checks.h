#pragma once
// How far to trust a run: the stability of its update, the bounds of its
// theta, its heat balance, and the flags a row of a study carries. tssim-check
// reports them for one case, tssim-sweep for every case of a study.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tssim/observer.h"
#include "tssim/run.h"

namespace tssim {

// How the worst mode of an update grows over a run.
enum class Verdict : uint8_t {
  kStable,    // by 1 % or less
  kMarginal,  // by more than 1 %, at most twice
  kUnstable,  // by more than twice: the figures mean nothing
};
// "stable", "marginal", "unstable": the word files and reports write.
std::string_view verdictKey(Verdict verdict);
// The verdict of a word, if it is one.
std::optional<Verdict> verdictFromKey(std::string_view key);

// Whether the explicit update of a case is stable: the diffusion and Courant
// numbers, and the growth of the worst mode of the linear update.
struct Stability {
  double diffusionNumber = 0;  // K dt / dz^2
  double diffusionLimit = 0;   // 3/16
  double courant = 0;          // L dt / dz = N / S
  double growthPerStep = 0;    // the largest |xi| over the modes below the zone at step 1
  double growthOverRunLog10 = 0;
  Verdict verdict = Verdict::kStable;
};

// L dt / dz of a derived case, in the model's floats.
double courantOf(const Case& c, const DerivedNumbers& numbers);

// The seed's update of a case whose derivation succeeded, with m the size of
// its mixing zone at step 1 (the nodes below it are the ones updated): the
// eigenvalues of the update's operator, a few milliseconds at N = 100.
Stability analyseStability(const Case& c, const DerivedNumbers& d, int m);

// The verdict of analyseStability(c, d, m) alone, at a small part of its
// cost where the case is stable with a margin (as most are): a bound on the
// operator's numerical range proves it then without the eigenvalues.
Verdict stabilityVerdictOf(const Case& c, const DerivedNumbers& d, int m);
// Whether that bound alone proves the case stable.
bool provablyStable(const Case& c, const DerivedNumbers& d, int m);

// The verdict for a growth over the run of 10^log10Growth: unstable beyond
// a doubling, marginal beyond 1 %, stable otherwise.
Verdict stabilityVerdict(double log10Growth);

// The conserving model's update of a derived case with a zone of m cells at
// step 1, from the step it runs: the growth of its worst mode (the step's
// spectral radius: the Adams–Bashforth pairs, the interface, the zone and
// the outlet included) by power iteration through the model's own step,
// over every step a run of `turnovers` turnovers may take. The same bits on
// every build; it costs about as much as a run of the case.
Stability analyseConservingStability(const Case& c, const DerivedNumbers& d, int m,
                                     int32_t turnovers = kDefaultTurnovers);
// Its largest |xi| alone.
double conservingGrowthPerStep(const Case& c, const DerivedNumbers& d, int m);

// The verdict of the model `model` for a case whose zone at step 1 has m
// nodes: analyseStability's (the seed's, with its cheap proof first) or
// analyseConservingStability's.
Verdict stabilityVerdictOf(const Case& c, const DerivedNumbers& d, int m, Model model,
                           int32_t turnovers = kDefaultTurnovers);

// A step count at which the case is "stable" with `model`, at least its own
// S and within 1 % of the smallest, searched by doubling and then bisection;
// nothing when no
// S up to 2^31 - 1 makes it stable (a mode that grows whatever the step).
std::optional<int64_t> stableStepsFor(const Case& c, const DerivedNumbers& d, Model model,
                                      int32_t turnovers = kDefaultTurnovers);

// The range of theta over every node and step of a run.
struct Bounds {
  double minTheta = 0;
  double maxTheta = 0;
  double overshoot = 0;  // max(maxTheta - 1, -minTheta), floored at 0
};

// Watches a run of `steps` steps for its checks: the bounds, the zone at
// step 1, whether the outlet ever moved; when asked, the mean theta after the
// last step and at most `curvePoints` points of the outlet curve (steps 1,
// stride, 2 stride, ...).
class RunWatch : public RunObserver {
 public:
  explicit RunWatch(int32_t steps, int curvePoints = 0, bool keepHeld = false);
  bool wantsProfile() const override { return keepHeld_; }
  int32_t stepInterval() const override;
  bool wantsRange() const override { return true; }
  StepAction onStep(const StepView& v) override;
  void onRange(const ThetaRange& range) override { range_ = range; }

  Bounds bounds() const;
  int zoneCellsAtStepOne() const { return zoneCellsAtStepOne_; }
  // The name before 1.1; goes in the next version.
  [[deprecated("zoneCellsAtStepOne")]] int zoneAtStepOne() const { return zoneCellsAtStepOne_; }
  // The mean theta after the last step, in double (when kept), 0 for a run
  // that stopped short.
  double held() const { return held_; }
  // Whether the outlet's theta ever reached kOutletStill in size.
  bool outletMoved() const;

  struct CurvePoint {
    float time;  // in turnovers
    float theta;
  };
  std::vector<CurvePoint>& curve() { return curve_; }
  int32_t curveStride() const { return stride_; }

 private:
  int32_t steps_;
  int32_t stride_;
  bool keepHeld_;
  int64_t nextCurveStep_;  // -1 when no curve is kept
  ThetaRange range_;
  double held_ = 0;
  int zoneCellsAtStepOne_ = -1;
  std::vector<CurvePoint> curve_;
};

// The limits of a row's flags.
inline constexpr double kOvershootLimit = 0.01;     // theta outside [-0.01, 1.01]
inline constexpr double kHeatResidualLimit = 0.01;  // |Eta1 + outflow - 1| > 1 %
inline constexpr double kStuckOutletEta1 = 0.5;     // an outlet never moved while Eta1 > 0.5
// The outlet has not moved while its theta would print as 0 in the case's
// files (six decimals): |theta| < 5e-7.
inline constexpr double kOutletStill = 5e-7;

// What a run leaves for its checks: enough to store for every case of a
// study and to make its row again.
struct RunRecord {
  std::string stability;  // the verdict's word; empty when none (a run that did not start)
  int32_t limitStep = 0;  // 0 when the outflow never passed the limit
  double outflowSum = 0;  // the run's outflow, times dt
  double minTheta = 0;
  double maxTheta = 0;
  bool outletMoved = true;
  // At the end of the turnover (none for a run that did not get there, or a
  // record kept by a tssim-sweep that did not keep them): the mean theta in
  // double, and the outlet's theta.
  std::optional<double> held;
  std::optional<double> outletAtTurnover;
};

// The heat balance of a run's turnover: what the tank holds plus what left,
// less what came in. The seed's counts in its own figures, Eta1 + outflow - 1
// (its turnover is S float(1/S), but Eta1 is what it reports); the
// conserving model's in its own terms, the mean theta in double (`held`)
// plus the outflow less the S dt that came in. One computation for the
// sweep's rows, tssim-check and the library.
double heatResidualOf(Model model, const Case& c, float eta1, std::optional<double> held,
                      double outflow);

// The record of a run and what watched it, with the stability verdict given
// (a study shares verdicts between cases). Nothing for a run that never
// started (a refusal before the first step).
std::optional<RunRecord> recordOf(const RunResult& r, const RunWatch& watch, Verdict stability);

// Every flag a row of a study can carry, in the order a row lists them
// (rowFlagMeanings: their keys and meanings).
enum class RowFlag : uint8_t {
  kUnstable,
  kMarginal,
  kOvershoot,
  kHeatBalance,
  kOutletStuck,
  kNoLimit,
  kUnchecked,  // a finished row stored without its checks
  kReading,
};

// A row of a study, from its case, its derived numbers, its figures (when it
// completed) and its record.
struct RowChecks {
  double diffusionNumber = 0;
  double courant = 0;
  std::string stability;
  bool limitReached = false;
  std::optional<double> limitTime;  // in turnovers
  std::optional<double> heatResidual;
  double minTheta = 0, maxTheta = 0;
  // Qs and Etas mean something: the outflow passed the limit.
  bool figuresDefined = false;
  std::vector<RowFlag> flags;  // in RowFlag's order
};

// readingNotes: the case came from a file that said something else than
// what was read.
// `model`: the model the row ran with.
RowChecks rowChecks(const Case& c, const DerivedNumbers& d, const std::optional<Figures>& figures,
                    const RunRecord& record, bool readingNotes, Model model = Model::kSeed);

// The outlet has stopped moving: over the last fifth of the turnover its
// theta moved by less than this, while it stands more than this away from
// both the initial (0) and the inlet (1) temperature.
inline constexpr double kOutletPlateau = 0.01;

// What each flag means, in RowFlag's order: the one table that results.csv,
// the ranking, the report, the spreadsheet and Python write flags from.
struct FlagMeaning {
  RowFlag flag;
  std::string_view key;  // as results.csv writes it
  std::string_view meaning;
};
const std::vector<FlagMeaning>& rowFlagMeanings();
std::string_view flagKey(RowFlag flag);
// A row's flags as results.csv writes them: their keys, space-separated.
std::string flagsText(const std::vector<RowFlag>& flags);

}  // namespace tssim

// The library as its users see it: through <tssim/tssim.h> alone.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"
#include "tssim/tssim.h"

namespace {

// Runs the library in process on one-line case texts and checks what comes back: refusals, result
// texts, files on disk, and what observers see. Many tests go through runText, which reads a text
// and hands the whole reading to the run, so a refusal at either stage ends up in the same result.
// Observers act as probes: they store what the callbacks pass them, and the test compares that
// with the result or with an unobserved run of the same case. The comparisons are mostly exact,
// down to the bits of the outflow sum, so the order of floating-point operations matters here.
constexpr const char* kExample = "0 100 10000 15 5 10 36 200 4 0.2 0 0.36";

// Passes the reading on without looking at its refusal, so the caller finds reading and running
// refusals alike in result->refusal. The observer may be null, and it must outlive this call, not
// the result's use.
std::unique_ptr<tssim::RunResult> runText(const std::string& text,
                                          tssim::RunObserver* observer = nullptr) {
  return std::make_unique<tssim::RunResult>(tssim::run(tssim::readCase(text), {observer}));
}

TEST(Refusals, EveryReasonHasItsOwnKeyStatusAndMessage) {
  std::set<std::string_view> keys;
  // Inserting into the set gives second == false for a key already there, so two reasons sharing a
  // key fail at the later one. The round trip through refusalFromKey then shows that the key alone
  // is enough to rebuild an equal refusal.
  for (tssim::Reason r : tssim::allReasons()) {
    const tssim::Refusal refusal(r);
    EXPECT_TRUE(keys.insert(refusal.key()).second) << refusal.key();
    EXPECT_FALSE(refusal.message().empty());
    EXPECT_NE(refusal.message().back(), '\n');
    EXPECT_EQ(tssim::refusalFromKey(refusal.key()), refusal);
  }
  // An unknown key gives an empty optional rather than some default refusal.
  EXPECT_EQ(tssim::refusalFromKey("no_such_key"), std::nullopt);
}

TEST(Refusals, EachStageRefusesWithItsKeyAndStatus) {
  struct Row {
    const char* text;
    const char* key;  // "" for a completed run
    int status;
  };
  // The failing rows alter the example in as few fields as the refusal needs. 2147483648 is one
  // more than a signed 32-bit integer holds, and 1e39 lies above the largest float, about 3.4e38.
  // A diameter of 1e-30 is not zero, so it passes that check and is refused on the derived numbers
  // instead. Temperatures 2 and 6.0271 differ, so they get past equal_temperatures and end at
  // zero_archimedes.
  const Row rows[] = {
      {kExample, "", 0},
      {"0 1001 10000 15 5 10 36 200 4 0.2 0 0.36", "too_many_nodes", 1},
      {"0 100 2147483648 15 5 10 36 200 4 0.2 0 0.36", "too_many_steps", 1},
      {"0 100 10000 1e39 5 10 36 200 4 0.2 0 0.36", "value_out_of_range", 1},
      {"0 100 10000 15 5 10 0 200 4 0.2 0 0.36", "zero_flow_rate", 1},
      {"0 100 10000 15 5 10 36 200 4 0 0 0.36", "zero_pipe_diameter", 1},
      {"1 100 10000 15 5 10 36 200 4 0 1 0.36", "zero_weir_height", 1},
      {"1 100 10000 15 5 10 36 200 4 0.2 0 0.36", "zero_weir_width", 1},
      {"0 100 10000 15 15 10 36 200 4 0.2 0 0.36", "equal_temperatures", 1},
      {"0 100 10000 15 5 10 36 1e38 4 1e-30 0 0.36", "derived_out_of_range", 1},
      {"0 2 10000 15 5 10 36 200 4 0.2 0 0.36", "too_few_nodes", 1},
      {"0 100 4 15 5 10 36 200 4 0.2 0 0.36", "too_few_steps", 1},
      {"0 100 10000 2 6.0271 10 36 200 4 0.2 0 0.36", "zero_archimedes", 1},
      {"0 5 10000 15 5 10 36 200 4 0.2 0 0.36", "zone_too_small", 1},
      {"0 100 1000 15 5 10 36 200 4 0.2 0 0.36", "diverged", 1},
      // A pipe case never reads its weir width, however large.
      {"0 100 10000 15 5 10 36 200 4 0.2 1e39 0.36", "", 0},
  };
  for (const Row& row : rows) {
    const auto result = runText(row.text);
    // A completed run is mapped to the empty string, so one comparison covers both kinds of row
    // and an unexpected refusal prints its key.
    EXPECT_EQ(result->refusal ? result->refusal->key() : "", row.key) << row.text;
    EXPECT_EQ(result->exitStatus(), row.status) << row.text;
  }
}

// The zone is told by one pair of names: its size in cells and its share of
// the depth, as each model takes them; the names before 1.1 answer the same
// for one version, deprecated.
TEST(Zone, CellsAndShareAreTheModelsAndTheOldNamesAnswerTheSame) {
  // A weir case 0.01 high and 400 wide, chosen to make the zone at step one thinner than two
  // cells; the assertion below holds it to that. The conserving model completes it, while the
  // seed's model is tried on the example instead.
  const tssim::Case c = tssim::readCase("1 100 10000 15 5 10 36 200 4 0.01 400 0.36").values;
  const tssim::Derivation d = tssim::derive(c);
  const float share = tssim::zoneShareAtStepOne(c, d.numbers);
  ASSERT_LT(tssim::zoneCellsAtStepOne(c, d.numbers), 2);
  // Keeps the zone of step 1 alone, since later steps may report a larger one. The -1 starting
  // values cannot pass for a real zone, so a run that never calls onStep fails the comparisons.
  struct FirstStep : tssim::RunObserver {
    tssim::StepAction onStep(const tssim::StepView& v) override {
      if (v.step == 1) {
        cells = v.zoneCells;
        zoneShare = v.zoneShare;
      }
      return tssim::StepAction::kContinue;
    }
    int cells = -1;
    double zoneShare = -1;
  } conserving, seed;
  tssim::RunOptions options;
  options.observer = &conserving;
  options.model = tssim::Model::kConserving;
  ASSERT_TRUE(tssim::run(c, options).completed());
  EXPECT_EQ(conserving.cells, tssim::zoneCellsAtStepOne(c, d.numbers));
  // The view's share is compared as a float because the helper returns one; the double may carry
  // digits that the float does not.
  EXPECT_EQ(static_cast<float>(conserving.zoneShare), share);  // N f over N: f itself
  // The seed's share is its whole cells' over N (the example, whose zone the
  // seed's model runs).
  const tssim::Case example = tssim::readCase("0 100 10000 15 5 10 36 200 4 0.2 0 0.36").values;
  // The options are reused, so both observer and model have to be set again; otherwise the second
  // run would overwrite what conserving recorded.
  options.observer = &seed;
  options.model = tssim::Model::kSeed;
  ASSERT_TRUE(tssim::run(example, options).completed());
  ASSERT_GE(seed.cells, 2);
  // The example has N = 100, so a zone of 2 cells, for instance, must be reported as a share of
  // 0.02.
  EXPECT_EQ(static_cast<float>(seed.zoneShare), static_cast<float>(seed.cells / 100.0));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  EXPECT_EQ(tssim::firstStepZone(c, d.numbers), tssim::zoneCellsAtStepOne(c, d.numbers));
  EXPECT_EQ(tssim::nodesForTwoZoneNodes(c, d.numbers), tssim::nodesForTwoZoneCells(c, d.numbers));
  // The inner braces set the zone count once, and the old name has to read the same 7 back.
  const tssim::StepView v{1, {7}, 0.5, {}};
  EXPECT_EQ(v.zoneNodes, 7);
#pragma GCC diagnostic pop
}

TEST(Reading, AFileThatCannotBeReadIsRefusedWith255) {
  tssim_test::ScratchDir dir;
  // The second path is the scratch directory itself: it exists, but it cannot be read as a file,
  // so existence alone must not count as success.
  for (const std::string& path : {dir.file("missing"), dir.path()}) {
    const tssim::CaseReading reading = tssim::readCaseFile(path);
    ASSERT_TRUE(reading.refusal.has_value());
    EXPECT_EQ(reading.refusal->key(), "case_file_unreadable");
    EXPECT_EQ(reading.refusal->exitStatus(), 255);
    // A refused reading leaves the values at their defaults, with nothing half filled in.
    EXPECT_EQ(reading.values, tssim::Case{});
  }
  dir.write("ts.dat", kExample);
  EXPECT_EQ(tssim::readCaseFile(dir.file("ts.dat")).values, tssim::readCase(kExample).values);
}

TEST(Run, GivesTheGoldenFilesOfTheExample) {
  const auto result = runText(kExample);
  ASSERT_TRUE(result->completed());
  const std::string golden = "pipe_n100_s10000_limit";
  EXPECT_EQ(tssim::tsOutText(*result),
            tssim_test::readFile(tssim_test::goldenPath(golden, "ts.out")));
  EXPECT_EQ(tssim::ondoOutText(*result),
            tssim_test::readFile(tssim_test::goldenPath(golden, "ondo.out")));
  // A profile of N = 100 nodes is given at N + 1 = 101 positions.
  EXPECT_EQ(result->snapshot(0).size(), 101u);
  EXPECT_GT(result->limitStep, 0);
  EXPECT_GT(result->outflowSum, 0.0);
  EXPECT_EQ(result->stepsRun, 10000);
  // The result carries its own input, and deriving from that again must reproduce the numbers the
  // run used.
  const tssim::Derivation d = tssim::derive(result->input);
  EXPECT_EQ(d.numbers, result->derived);
}

TEST(Run, WritesItsResultFilesOrSaysWhichFailed) {
  tssim_test::ScratchDir dir;
  const auto result = runText(kExample);
  const tssim::FilesOutcome ok = tssim::writeResultFiles(*result, dir.path());
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(dir.read("ts.out"), tssim::tsOutText(*result));
  EXPECT_EQ(dir.read("ondo.out"), tssim::ondoOutText(*result));
  // The target directory does not exist and is not created, so writing stops at ts.out, the first
  // of the pair, and failedPath names that file.
  const tssim::FilesOutcome failed = tssim::writeResultFiles(*result, dir.file("missing"));
  EXPECT_EQ(failed.written, tssim::FilesWritten::kStopped);
  EXPECT_EQ(failed.failedPath, dir.file("missing") + "/ts.out");
  EXPECT_FALSE(failed.reason.empty());
}

// Records what a run tells its observer.
class Recorder : public tssim::RunObserver {
 public:
  // The default stopAt of 0 never matches, because steps are numbered from 1; such a recorder lets
  // the run go to its end.
  explicit Recorder(bool wantsProfile, int32_t stopAt = 0)
      : wants_(wantsProfile), stopAt_(stopAt) {}
  bool wantsProfile() const override { return wants_; }
  // The comparison with a capture takes place only if onCapture has already delivered the same
  // step, so it relies on the capture arriving before the step's own call.
  tssim::StepAction onStep(const tssim::StepView& v) override {
    steps.push_back(v.step);
    zones.push_back(v.zoneCells);
    outlets.push_back(v.outletTheta);
    profileSizes.insert(v.profile.size());
    if (!v.profile.empty() && captureAt(v.step) != nullptr) {
      // The settled profile of a capture step is what the capture holds.
      const std::vector<float>& captured = *captureAt(v.step);
      // The loop is bounded by the step's profile, which has N entries against the capture's N +
      // 1, so the last captured position is not compared. Values are narrowed to float first
      // because captures hold floats.
      for (size_t i = 0; i < v.profile.size(); ++i) {
        if (static_cast<float>(v.profile[i]) != captured[i]) ++profileMismatches;
      }
      EXPECT_DOUBLE_EQ(v.profile.back(), v.outletTheta);
    }
    return v.step == stopAt_ ? tssim::StepAction::kStop : tssim::StepAction::kContinue;
  }
  void onCapture(const tssim::CaptureView& c) override {
    // Copies the profile into a vector of its own, so tests can read it after the run has ended.
    captures.push_back({c.step, std::vector<float>(c.profile.begin(), c.profile.end())});
  }
  // Returns a pointer into captures, or null if that step was not captured. A later onCapture can
  // make the vector reallocate, so the pointer should not be kept across callbacks.
  const std::vector<float>* captureAt(int32_t step) const {
    for (const auto& [at, profile] : captures) {
      if (at == step) return &profile;
    }
    return nullptr;
  }

  std::vector<int32_t> steps;
  std::vector<int> zones;
  std::vector<double> outlets;
  std::set<size_t> profileSizes;
  std::vector<std::pair<int32_t, std::vector<float>>> captures;
  int profileMismatches = 0;

 private:
  bool wants_;
  int32_t stopAt_;
};

// Watches captures only.
class CaptureRecorder : public Recorder {
 public:
  // Asks for profiles and still declines steps, so an empty step list shows that wantsSteps
  // decides whether onStep is called.
  CaptureRecorder() : Recorder(true) {}
  bool wantsSteps() const override { return false; }
};

TEST(Observer, OneThatWantsNoStepsSeesOnlyTheCaptures) {
  const auto plain = runText(kExample);
  CaptureRecorder r;
  const auto watched = runText(kExample, &r);
  ASSERT_TRUE(watched->completed());
  EXPECT_EQ(tssim::tsOutText(*watched), tssim::tsOutText(*plain));
  EXPECT_EQ(tssim::ondoOutText(*watched), tssim::ondoOutText(*plain));
  EXPECT_TRUE(r.steps.empty());
  ASSERT_EQ(r.captures.size(), 6u);
  EXPECT_EQ(*r.captureAt(2000),
            std::vector<float>(plain->snapshot(0).begin(), plain->snapshot(0).end()));
}

TEST(Observer, SeesEveryStepAndCaptureAndChangesNothing) {
  const auto plain = runText(kExample);
  for (bool wants : {false, true}) {
    Recorder r(wants);
    const auto watched = runText(kExample, &r);
    ASSERT_TRUE(watched->completed());
    EXPECT_EQ(tssim::tsOutText(*watched), tssim::tsOutText(*plain));
    EXPECT_EQ(tssim::ondoOutText(*watched), tssim::ondoOutText(*plain));
    // Comparing bytes demands the identical double; a difference in the last bit, which a
    // tolerance would hide, fails.
    EXPECT_EQ(std::memcmp(&watched->outflowSum, &plain->outflowSum, sizeof(double)), 0);
    ASSERT_EQ(r.steps.size(), 10000u);
    EXPECT_EQ(r.steps.front(), 1);
    EXPECT_EQ(r.steps.back(), 10000);
    // Sorted zone counts mean that the zone never shrinks from one step to the next.
    EXPECT_TRUE(std::is_sorted(r.zones.begin(), r.zones.end()));
    // A set with a single member shows that the size was the same at every step: 100 entries when
    // the profile is wanted, 0 when it is not.
    EXPECT_EQ(r.profileSizes, (std::set<size_t>{wants ? 100u : 0u}));
    EXPECT_EQ(r.profileMismatches, 0);
    // Five snapshots and the limit profile, each of N + 1 positions.
    ASSERT_EQ(r.captures.size(), 6u);
    EXPECT_EQ(r.captureAt(plain->limitStep)->size(), 101u);
    EXPECT_EQ(*r.captureAt(2000),
              std::vector<float>(plain->snapshot(0).begin(), plain->snapshot(0).end()));
    // The outflow sum is dt times the outlet thetas, summed in order.
    double sum = 0;
    // The division is done in float and then widened, which gives a value slightly below 0.0001.
    // Dividing in double would use another dt and so give another sum.
    for (double outlet : r.outlets) sum = outlet * static_cast<double>(1.0f / 10000) + sum;
    EXPECT_NEAR(sum, plain->outflowSum, 1e-12);
  }
}

TEST(Observer, StoppingCancelsTheRun) {
  Recorder r(false, 123);
  const auto result = runText(kExample, &r);
  ASSERT_TRUE(result->refusal.has_value());
  EXPECT_EQ(result->refusal->key(), "cancelled");
  // The step at which the observer answers kStop is itself counted, hence 123 and not 122.
  EXPECT_EQ(result->stepsRun, 123);
  EXPECT_EQ(r.steps.size(), 123u);
}

TEST(Cancel, AFlagStopsTheRunWithinAThousandSteps) {
  std::atomic<bool> cancel{true};
  const auto result =
      std::make_unique<tssim::RunResult>(tssim::run(tssim::readCase(kExample), {nullptr, &cancel}));
  ASSERT_TRUE(result->refusal.has_value());
  EXPECT_EQ(result->refusal->key(), "cancelled");
  // The flag is already set when the run starts, yet 1024 steps are counted: the run looks at it
  // at intervals, not at each step.
  EXPECT_EQ(result->stepsRun, 1024);
  cancel = false;
  EXPECT_TRUE(tssim::run(tssim::readCase(kExample), {nullptr, &cancel}).completed());
}

// The bytes a run leaves, for comparing runs.
std::string fingerprint(const tssim::RunResult& r) {
  std::string out = r.refusal ? std::string(r.refusal->key()) : tssim::tsOutText(r);
  out += tssim::ondoOutText(r);
  out.append(reinterpret_cast<const char*>(&r.outflowSum), sizeof r.outflowSum);
  out += std::to_string(r.limitStep) + "/" + std::to_string(r.stepsRun);
  return out;
}

// The range of every step's settled profile, worked out by the observer.
class RangeByProfile : public tssim::RunObserver {
 public:
  bool wantsProfile() const override { return true; }
  tssim::StepAction onStep(const tssim::StepView& v) override {
    for (double t : v.profile) {
      range.minTheta = std::min(range.minTheta, t);
      range.maxTheta = std::max(range.maxTheta, t);
    }
    range.minOutlet = std::min(range.minOutlet, v.outletTheta);
    range.maxOutlet = std::max(range.maxOutlet, v.outletTheta);
    return tssim::StepAction::kContinue;
  }
  tssim::ThetaRange range;
};

// Asks for every seventh step and for the range the run keeps.
class SparseWithRange : public tssim::RunObserver {
 public:
  // Steps are then delivered at 1 and at the multiples of the interval: 1, 7, 14 and so on.
  int32_t stepInterval() const override { return 7; }
  bool wantsRange() const override { return true; }
  tssim::StepAction onStep(const tssim::StepView& v) override {
    steps.push_back(v.step);
    return tssim::StepAction::kContinue;
  }
  void onRange(const tssim::ThetaRange& r) override {
    range = r;
    // Counts the calls, so that a range delivered twice, or not at all, shows up.
    ++ranges;
  }
  std::vector<int32_t> steps;
  tssim::ThetaRange range;
  int ranges = 0;
};

TEST(Observer, AnIntervalOfStepsAndTheRangeTheRunKeeps) {
  // Both models, and a run that diverges (its range is that of the steps
  // before it did).
  for (const auto& [text, model] :
       {std::pair{kExample, tssim::Model::kSeed}, std::pair{kExample, tssim::Model::kConserving},
        std::pair{"0 100 10000 15 5 10 36 200 4 0.2 0 300", tssim::Model::kSeed}}) {
    RangeByProfile everyStep;
    SparseWithRange sparse;
    const tssim::CaseReading c = tssim::readCase(text);
    const tssim::RunResult a = tssim::run(c, {&everyStep, nullptr, model});
    const tssim::RunResult b = tssim::run(c, {&sparse, nullptr, model});
    // The runs must be identical before their ranges can be compared; this also shows that a
    // sparse observer leaves the result as it was.
    ASSERT_EQ(fingerprint(a), fingerprint(b)) << text;
    EXPECT_EQ(sparse.ranges, 1);
    EXPECT_EQ(sparse.range.minTheta, everyStep.range.minTheta) << text;
    EXPECT_EQ(sparse.range.maxTheta, everyStep.range.maxTheta) << text;
    EXPECT_EQ(sparse.range.minOutlet, everyStep.range.minOutlet) << text;
    EXPECT_EQ(sparse.range.maxOutlet, everyStep.range.maxOutlet) << text;
    // A diverged run counts the step that diverged, which no observer sees.
    const int32_t seen = b.refusal ? b.stepsRun - 1 : b.stepsRun;
    std::vector<int32_t> expected{1};
    // For 10000 steps the last multiple of 7 is 9996, so the final step is not reported; the list
    // has 1 + 1428 entries.
    for (int32_t s = 7; s <= seen; s += 7) expected.push_back(s);
    EXPECT_EQ(sparse.steps, expected) << text;
  }
}

TEST(Threads, ManyRunsAtOnceGiveTheBitsOfOneAtATime) {
  const std::vector<std::string> cases = {
      kExample,
      "1 30 1003 15 5 10 36 200 4 0.1 1.0 0.36",
      "1 4 11 15 5 10 36 200 1.25 0.1 1.0 0.36",
      "0 300 20000 15 5 10 36 200 4 0.2 0 0.05",
      "0 100 1000 15 5 10 36 200 4 0.2 0 0.36",  // diverges
      "0 57 4000 60 80 70 12 90 3 0.15 0 0.5",   // a hot-water store
  };
  std::vector<std::string> expected;
  // Computed one after another before a thread starts, so these are the undisturbed results.
  for (const std::string& c : cases) expected.push_back(fingerprint(*runText(c)));

  constexpr int kThreads = 6, kRounds = 3;
  // One slot for each thread, round and case, 6 * 3 * 6 = 108. The size is fixed beforehand
  // because the threads write without a lock: each has its own elements, and the vector must not
  // reallocate under them.
  std::vector<std::string> got(kThreads * kRounds * cases.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (size_t i = 0; i < cases.size(); ++i) {
          // Each thread starts at another case, so different cases overlap.
          const size_t c = (i + static_cast<size_t>(t)) % cases.size();
          // Mixes the ways of watching: threads 0 and 3 run without an observer, 2 and 4 ask for
          // profiles, 1 and 5 take steps without them.
          Recorder watching(t % 2 == 0);
          // Thread 2 in round 1 with case 4 writes slot (2 * 3 + 1) * 6 + 4 = 46, and 46 % 6 gives
          // case 4 back, which the check below relies on.
          got[(static_cast<size_t>(t * kRounds + round)) * cases.size() + c] =
              fingerprint(*runText(cases[c], t % 3 == 0 ? nullptr : &watching));
        }
      }
    });
  }
  // All threads have to be joined before got is read.
  for (std::thread& t : threads) t.join();
  for (size_t k = 0; k < got.size(); ++k) {
    ASSERT_EQ(got[k], expected[k % cases.size()]) << "case " << k % cases.size();
  }
}

TEST(CaseFields, NamesUnitsAndValuesInFileOrder) {
  const auto& fields = tssim::caseFields();
  EXPECT_EQ(fields.front().name, "inlet_shape");
  EXPECT_EQ(fields.back().name, "diffusivity");
  // Indices count from 0, so the seventh value of the line, 36 in the example, is the flow rate.
  EXPECT_EQ(tssim::caseFieldIndex("flow_rate"), 6);
  EXPECT_EQ(tssim::caseFieldIndex("flow"), std::nullopt);
  const tssim::Case c = tssim::readCase(kExample).values;
  // 0.2f and 0.36f are floats widened to double, as the case's own values are; the double literals
  // 0.2 and 0.36 would not compare equal.
  const double values[] = {0, 100, 10000, 15, 5, 10, 36, 200, 4, 0.2f, 0, 0.36f};
  for (int i = 0; i < tssim::kCaseFieldCount; ++i) {
    EXPECT_EQ(tssim::caseFieldValue(c, i), values[i]) << fields[static_cast<size_t>(i)].name;
    // Only the first three fields are integers: 0, 100 and 10000 in the example.
    EXPECT_EQ(fields[static_cast<size_t>(i)].integer, i < 3);
  }
}

}  // namespace

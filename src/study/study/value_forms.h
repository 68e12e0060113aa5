#pragma once
// The ways a study gives the values of one field: the generated forms, each
// computed in double (or in integers for an integer field), and the step
// count that keeps a case as stable as asked.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

// from + i (to - from) / (count - 1) for i = 0 .. count - 1; just from when
// count is 1.
std::vector<double> linearValues(double from, double to, int64_t count);

// from * (to / from)^(i / (count - 1)).
std::vector<double> logValues(double from, double to, int64_t count);

// from + i step up to to, to included when reached within half a step.
// The step must be non-zero and point from `from` toward `to`.
std::vector<double> stepValues(double from, double to, double step);
std::vector<int64_t> integerStepValues(int64_t from, int64_t to, int64_t step);

int64_t integerStepValueCount(int64_t from, int64_t to, int64_t step);

// How many values stepValues gives, without making them (for the case limit).
int64_t stepValueCount(double from, double to, double step);

// The smallest S >= 5 with K N^2 / (S L^2) <= stability and N / S <= courant,
// in double. Beyond the range of int64 it gives INT64_MAX.
int64_t stepsForStability(double K, double L, int N, double stability, double courant);

// A generated real as a case file holds it: rounded once to single
// precision, then its shortest decimal.
std::string realText(double v);

}  // namespace sweep

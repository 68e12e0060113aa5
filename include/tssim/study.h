#pragma once
// A design study: a file of varied case values, expanded into cases, run
// into a store (sweep.db) and read back as the rows of results.csv. The
// study library (src/study) is behind this header; tssim-sweep and the
// Python module are its front ends.

namespace tssim::study {}

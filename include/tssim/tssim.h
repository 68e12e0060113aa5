#pragma once
// tssim, the library: a temperature-stratified water storage tank over one
// turnover of its volume. Read a case, derive its numbers, run it, write its
// result files; no screen, no exit, nothing shared between runs.

#include "tssim/case.h"
#include "tssim/column_scheme.h"
#include "tssim/design_figures.h"
#include "tssim/exact_math.h"
#include "tssim/heat_ledger.h"
#include "tssim/observer.h"
#include "tssim/operate.h"
#include "tssim/plant.h"
#include "tssim/refusal.h"
#include "tssim/result_files.h"
#include "tssim/run.h"
#include "tssim/run_checks.h"
#include "tssim/version.h"

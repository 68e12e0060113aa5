#pragma once
// The report's lines for the case (rows 2 to 12) and the derived numbers
// (rows 14 to 17), and where each refusal is shown.

#include "app/report.h"
#include "tssim/case.h"
#include "tssim/run.h"

namespace app {

// The row where the report shows a refusal: row 4 for a node or step count
// over its limit, row 14 for a value or number out of range and for the
// derivation, row 20 for the model. An unreadable case file is shown at the
// cursor instead.
int refusalRow(const tssim::Refusal& refusal);

// Shows a refusal's message at its row.
void showRefusal(Report& report, const tssim::Refusal& refusal);

// Shows the case as far as reading got: the lines before a refusal, then the
// refusal. Returns false when the case stops here.
bool showCase(Report& report, const tssim::CaseReading& reading);

// Shows Ar, K, L and Tlimit, or the refusal of the derivation.
bool showDerivation(Report& report, const tssim::Derivation& derivation);

// Shows Qs, Etas and Eta1 of a completed run, or its refusal.
void showFigures(Report& report, const tssim::RunResult& result);

}  // namespace app

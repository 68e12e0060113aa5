#pragma once
// report.html of an operation: one self-contained page (inline SVG, no
// script) with the temperatures and the energy over time, a time–height
// heat map of the tank, the periods and the ledger.

#include <string>
#include <vector>

#include "tssim/operate.h"

namespace operate_app {

std::string reportPage(const std::string& title, const tssim::Operation& op,
                       const std::vector<tssim::OperationSample>& samples,
                       const tssim::OperationResult& r);

}  // namespace operate_app

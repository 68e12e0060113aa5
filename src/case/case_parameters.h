#pragma once
// The case record is the library's public one; the model's code names it as
// it always has.

#include "tssim/case.h"

namespace tscase {

using CaseParameters = tssim::Case;
inline constexpr int kMaxNodeCount = tssim::kMaxNodeCount;
inline constexpr int kProfileCapacity = tssim::kProfileCapacity;

}  // namespace tscase

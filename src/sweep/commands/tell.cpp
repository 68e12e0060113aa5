#include "sweep/commands/tell.h"

#include "sweep/study/conditions.h"

#include <cstdio>

#include "support/text.h"

namespace sweep {

void tell(const std::string& what) {
  std::fprintf(stderr, "tssim-sweep: %s\n", tssim::support::escapeControls(what).c_str());
}

void tellLines(const std::string& what) {
  size_t at = 0;
  for (;;) {
    const size_t end = what.find('\n', at);
    tell(what.substr(at, end - at));
    if (end == std::string::npos) return;
    at = end + 1;
  }
}

int toldFailure(const Failure& failure) {
  if (const auto* condition = dynamic_cast<const ConditionError*>(&failure)) {
    tellLines(condition->told());
  } else {
    tellLines(failure.what());
  }
  return failure.exitStatus();
}

}  // namespace sweep

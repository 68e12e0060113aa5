/*
 * Puts messages on standard error with control characters escaped, and copies each into a string
 * the calling thread may have registered. Texts of several lines, failures and caught exceptions
 * all end in the same single-message function, so the prefix, the escaping and the copy are
 * applied in one place.
 */
#include "sweep/commands/tell.h"

#include <cstdio>
#include <filesystem>
#include <new>

#include "port/directory.h"
#include "support/study_paths.h"
#include "support/text.h"
#include "study/study/conditions.h"

namespace sweep {

namespace {
thread_local std::string* toldInto = nullptr;
}  // namespace

// The earlier target is kept and put back at destruction, so nested objects must end in reverse
// order of their making, on the same thread.
ToldLines::ToldLines(std::string* into) : previous_(toldInto) { toldInto = into; }
ToldLines::~ToldLines() { toldInto = previous_; }

void tell(const std::string& what) {
  const std::string shown = tssim::support::escapeControls(what);
  std::fprintf(stderr, "tssim-sweep: %s\n", shown.c_str());
  if (toldInto != nullptr) *toldInto += shown + "\n";
}

void tellLines(const std::string& what) {
  size_t at = 0;
  for (;;) {
    const size_t end = what.find('\n', at);
    // On the last line `end` is npos, and substr cuts the oversized count to what is left.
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

int toldCurrentException() {
  try {
    // Needs an exception being handled: a bare throw with none ends the program.
    throw;
  } catch (const Failure& f) {
    return toldFailure(f);
  } catch (const std::bad_alloc&) {
    tell("out of memory");
  } catch (const std::exception& e) {
    tell(e.what());
  } catch (...) {
    tell("an unknown failure");
  }
  return 1;
}

bool toldOutputIsAStudysOwn(const std::string& out) {
  const auto study = tssim::support::studyOwning(out);
  if (study) tell(out + " is a study's own (" + *study + "): compare writes its table elsewhere");
  return study.has_value();
}

bool toldUnmadeDirectory(const std::string& dir) {
  const std::string unmade = tssim::port::makeDirectories(dir);
  if (unmade.empty()) return false;
  tell(dir + ": " + unmade);
  return true;
}

}  // namespace sweep

#pragma once
// Telling the user, on standard error: "tssim-sweep: what". The text may
// hold what a study file or a database said, so its control characters are
// shown escaped (\x1b), never sent to the terminal as they are.

#include <string>

#include "study/study/failure.h"

namespace sweep {

void tell(const std::string& what);

// While one stands, what its thread tells is also kept in `into`, a line a
// message (a library caller, Python, raises it with the failure); each
// run's own, made on the caller's thread.
class ToldLines {
 public:
  explicit ToldLines(std::string* into);
  ~ToldLines();
  ToldLines(const ToldLines&) = delete;
  ToldLines& operator=(const ToldLines&) = delete;

 private:
  std::string* previous_;
};
// Each line of `what` as a message of its own.
void tellLines(const std::string& what);

// A failure as a command ends with it: told (a study's every line, a
// condition with a caret under its character), and its exit status.
int toldFailure(const Failure& failure);

// The exception in flight, from inside a catch (...), as a command ends
// with it: a failure as toldFailure tells it, memory exhaustion by name,
// anything else by its message (exit 1).
int toldCurrentException();

// Says so where `out`, a comparison's table, is a study's own file or
// directory (compare never writes over one); false otherwise.
bool toldOutputIsAStudysOwn(const std::string& out);

// Makes `dir` and its parents where they are not there; says why not, and
// true, where that fails.
bool toldUnmadeDirectory(const std::string& dir);

}  // namespace sweep

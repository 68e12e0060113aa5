#pragma once
// What goes wrong in a study (the study library and tssim-sweep), as one
// type; the library's own failures are tssim::Refusal and a port's
// WriteResult, turned into this where a study meets them: a kind, which says what a
// command makes of it (its exit status, how it is told), and the message
// naming the file and the reason. The specific failures below are its
// kinds, for the places that handle one of them; a command converts any
// of them once, at its edge (commands/tell.h: toldFailure).

#include <stdexcept>
#include <string>

namespace tssim::port {
struct WriteResult;
}

namespace sweep {

class Failure : public std::runtime_error {
 public:
  enum class Kind {
    kStudy,      // a study file that cannot be run: "FILE:LINE:COLUMN: what" (exit 2)
    kCondition,  // a --where or [select] condition that cannot be read (exit 2)
    kStopped,    // a stop asked for before any case ran (exit 130)
    kStore,      // the database cannot be opened, read or written (exit 1)
    kDamaged,    // the database is damaged: --restart replaces it (exit 1)
    kWrite,      // an output file cannot be written (exit 1)
    kRead,       // a file the work wrote or needs cannot be read back (exit 1)
    kSystem,     // the system cannot give what the work needs: threads, a compressor (exit 1)
  };
  Failure(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }
  // The command's exit status for it.
  int exitStatus() const;

 private:
  Kind kind_;
};

// A study that cannot be run, with "FILE:LINE:COLUMN: what is wrong".
class StudyError : public Failure {
 public:
  explicit StudyError(const std::string& message) : Failure(Kind::kStudy, message) {}
};

// The expansion was stopped by the stop flag it was given.
class StudyStopped : public Failure {
 public:
  StudyStopped() : Failure(Kind::kStopped, "stopped before any case ran") {}
};

// A failure of the database, naming its file and the reason.
class StoreError : public Failure {
 public:
  explicit StoreError(const std::string& message, Kind kind = Kind::kStore)
      : Failure(kind, message) {}
};

// A database whose file is damaged, or holds values no tssim-sweep wrote.
class StoreDamaged : public StoreError {
 public:
  explicit StoreDamaged(const std::string& message) : StoreError(message, Kind::kDamaged) {}
};

// An output file that cannot be written, naming it and the reason.
class WriteFailure : public Failure {
 public:
  explicit WriteFailure(const std::string& message) : Failure(Kind::kWrite, message) {}
};

// A file that cannot be read (or is cut short), naming it and the reason.
class ReadFailure : public Failure {
 public:
  explicit ReadFailure(const std::string& message) : Failure(Kind::kRead, message) {}
};

// Throws a kWrite failure, "PATH: reason", when `result` failed.
void throwIfFailed(const tssim::port::WriteResult& result, const std::string& path);

}  // namespace sweep

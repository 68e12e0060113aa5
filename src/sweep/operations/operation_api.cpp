// tssim/operation_study.h: the operation studies' public face.

#include "tssim/operation_study.h"

#include "sweep/commands/study_lock.h"
#include "sweep/commands/tell.h"
#include "sweep/operations/operation_commands.h"
#include "sweep/operations/operation_outputs.h"

namespace tssim::study {

bool isOperationStudyDir(const std::string& dir) {
  return sweep::operations::isOperationStudyDir(dir);
}

int runOperationStudy(const std::string& studyFile, const std::string& dir, int jobs,
                      const std::atomic<bool>& stop, std::string* told) {
  // Named, so that it lives until the run below has returned; a temporary would be gone at the end
  // of this line.
  const sweep::ToldLines keep(told);
  // What is not set here keeps its default: the pre-flight is on, nothing is restarted and the
  // limit is 1000000 cases.
  sweep::operations::OperationRunOptions o;
  o.study = studyFile;
  o.dir = dir;
  o.jobs = jobs;
  o.outputs = {false, false, false};
  return sweep::operations::runOperationStudy(o, stop);
}

int sizeOperationStudy(const std::string& studyFile, const std::string& dir,
                       const SizingRun& sizing, const std::atomic<bool>& stop,
                       std::string* told) {
  const sweep::ToldLines keep(told);
  sweep::operations::SizeOptions o;
  o.study = studyFile;
  o.dir = dir;
  // These replace the defaults of SizeOptions, even where the caller's text is empty; maxCases is
  // not passed on.
  o.vary = sizing.vary;
  o.goal = sizing.goal;
  o.from = sizing.from;
  o.to = sizing.to;
  o.tolerance = sizing.tolerance;
  o.jobs = sizing.jobs;
  o.outputs = {false, false, false};
  return sweep::operations::sizeCommand(o, stop);
}

StudyResults openOperationStudy(const std::string& dir) {
  try {
    const sweep::StudyLock reading = sweep::holdToRead(dir);
    auto store = sweep::operations::OperationStore::open(dir, false, true);
    const sweep::operations::StudyTable t = sweep::operations::readStudyTable(*store);
    // The count is finished plus missing cases: 90 rows and 10 missing make 100.
    return {sweep::operations::resultsCsv(t),
            static_cast<int64_t>(t.rows.size() + t.missing.size()), t.meta.at("title")};
  } catch (const sweep::Failure& e) {
    // Failure alone becomes the public exception; others pass through unchanged.
    throw StudyRefused(e.what());
  }
}

}  // namespace tssim::study

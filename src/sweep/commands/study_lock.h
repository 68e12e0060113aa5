#pragma once
// The study's lock as tssim-sweep's commands take it (study/store/
// study_lock.h), telling the user when it waits for another.

#include <string>

#include "study/store/study_lock.h"

namespace sweep {

StudyLock holdToRead(const std::string& dir);
StudyLock holdToWrite(const std::string& dir);

}  // namespace sweep

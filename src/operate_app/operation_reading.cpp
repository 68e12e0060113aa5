// tssim-operate's reader behind the public header (tssim/operation_file.h).
#include "tssim/operation_file.h"

#include "operate_app/operation_file.h"

namespace tssim {

OperationReading readOperation(const std::string& path,
                               const std::optional<std::string>& scheduleCsv) {
  try {
    operate_app::OperationFile file = operate_app::readOperationFile(path);
    if (scheduleCsv) {
      operate_app::readScheduleText("the schedule", *scheduleCsv, file.operation);
    } else {
      operate_app::readSchedule(file.schedulePath, file.operation);
    }
    return {std::move(file.title), std::move(file.operation)};
  } catch (const operate_app::OperationError& e) {
    throw OperationFileError(e.what());
  }
}

}  // namespace tssim

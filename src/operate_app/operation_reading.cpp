// tssim-operate's reader behind the public header (tssim/operation_file.h).
#include "tssim/operation_file.h"

#include "operate_app/operation_file.h"
#include "operate_app/plant_file.h"

namespace tssim {

OperationReading readOperation(const std::string& path,
                               const std::optional<std::string>& scheduleCsv) {
  OperationReading out;
  try {
    operate_app::OperationFile file = operate_app::readOperationFile(path);
    auto schedule = std::make_unique<operate_app::ScheduleFile>(
        scheduleCsv ? operate_app::ScheduleFile::fromText(file, "the schedule", *scheduleCsv)
                    : operate_app::ScheduleFile::open(file));
    if (const auto tooLarge = operate_app::runSizeRefusal(file.operation, schedule->endH(),
                                                          schedule->rows(), std::nullopt)) {
      throw OperationFileError(path + ": " + *tooLarge);
    }
    out.title = std::move(file.title);
    out.operation = std::move(file.operation);
    out.schedule = std::move(schedule);
  } catch (const operate_app::OperationError& e) {
    throw OperationFileError(e.what());
  }
  return out;
}

PlantReading readPlant(const std::string& name, const std::string& text,
                       const std::optional<std::string>& loadCsv) {
  PlantReading out;
  try {
    operate_app::OperationFile file = operate_app::readOperationText(name, text);
    if (!file.plant) {
      throw OperationFileError(name + ": no [plant] (a plant's load, chiller and strategy)");
    }
    if (loadCsv) {
      operate_app::readLoadText("the load", *loadCsv, *file.plant);
    } else {
      operate_app::readLoad(file.loadPath, *file.plant);
    }
    out.title = std::move(file.title);
    out.plant = std::move(*file.plant);
  } catch (const operate_app::OperationError& e) {
    throw OperationFileError(e.what());
  }
  return out;
}

}  // namespace tssim

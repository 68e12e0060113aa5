// Feeds arbitrary bytes through tssim-operate's readers: the first byte
// picks the operation file, a two-port schedule, a schedule of named ports
// or a plant's load file; the rest is the text. Every fault must be an
// InputError: anything else escaping, or a crash, is a finding.

#include <cstdint>
#include <string>

#include "operate_app/operation_file.h"
#include "operate_app/plant_file.h"
#include "operate_app/timed_csv.h"

namespace {

operate_app::OperationFile portsOf(bool named) {
  operate_app::OperationFile file;
  file.namedPorts = named;
  file.operation.tank.nodes = 20;
  for (const char* name : named ? std::initializer_list<const char*>{"a", "b", "c"}
                                : std::initializer_list<const char*>{"top", "bottom"}) {
    file.operation.ports.push_back({name, 0, tssim::PortShape::kPipe, 0.1, 0});
  }
  return file;
}

// Both passes over every row.
void readTwice(operate_app::ScheduleFile& schedule) {
  for (int pass = 0; pass < 2; ++pass) {
    schedule.rewind();
    for (tssim::ScheduleRow row; schedule.next(row);) {
    }
  }
}

void fuzz(uint8_t pick, const std::string& text) {
  switch (pick % 4) {
    case 0: {
      const operate_app::OperationFile file = operate_app::readOperationText("op.toml", text);
      operate_app::runSizeRefusal(file.operation, 8760, 525601, 1e9);
      break;
    }
    case 1:
    case 2: {
      const operate_app::OperationFile file = portsOf(pick % 4 == 2);
      operate_app::ScheduleFile schedule = operate_app::ScheduleFile::fromText(file, "s.csv", text);
      readTwice(schedule);
      operate_app::runSizeRefusal(file.operation, schedule.endH(), schedule.rows(), 1e9);
      break;
    }
    default: {
      // The plant's load file, by its reader's own rules.
      tssim::Plant plant;
      operate_app::readLoadText("load.csv", text, plant);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  try {
    fuzz(data[0], std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  } catch (const operate_app::InputError&) {
  }
  return 0;
}

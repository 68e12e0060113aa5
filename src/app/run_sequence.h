#pragma once
// One run of the program, from the clearing of the screen to the exit status.

#include <memory>
#include <vector>

#include "device/console.h"
#include "device/graphics_device.h"
#include "plot/graphics.h"
#include "tssim/tssim.h"

namespace app {

// What the sequence does besides the run itself.
struct SequenceOptions {
  bool saveImage = true;                           // ts.png at the end of a complete run
  std::vector<plot::LineCall>* lineLog = nullptr;  // every drawLine call, when set
};

// Runs the whole sequence in the current directory and returns the exit
// status: 0 after a complete run; 1 for a case the model cannot run; 255
// when ts.dat cannot be read or a result file cannot be written.
int runSequence(device::Console& console, device::GraphicsDevice& graphicsDevice,
                const SequenceOptions& options = {});

}  // namespace app

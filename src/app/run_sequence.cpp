#include "app/run_sequence.h"

#include <cstdio>
#include <memory>

#include "app/report.h"
#include "case/derived_parameters.h"
#include "case/load_case.h"
#include "device/screen_image.h"
#include "model/tank_model.h"
#include "plot/profile_plot.h"
#include "results/result_files.h"

namespace app {
namespace {

void saveScreenImage(const device::GraphicsDevice& graphics, const device::TextScreen& text) {
  auto pixels = std::make_unique<device::ScreenPixels>();
  device::composeScreen(graphics, text, *pixels);
  const std::string reason = device::writeScreenImage("ts.png", *pixels);
  if (!reason.empty()) std::fprintf(stderr, "tssim: ts.png: %s\n", reason.c_str());
}

}  // namespace

int runSequence(Run& run, device::Console& console, device::GraphicsDevice& graphicsDevice,
                const RunOptions& options) {
  Report report(console);
  plot::Graphics graphics(graphicsDevice);
  graphics.recordLinesInto(options.lineLog);

  report.clearScreen();
  graphics.graphicsOpen();
  graphics.setScreenMode(1, 0, 0);  // colour mode, page 0 drawn into and shown
  graphics.graphicsOn();
  graphics.clearGraphics();
  plot::drawPlotFrame(graphics);

  if (auto stop = tscase::loadCase(report, run.casep)) return *stop;
  if (auto stop = tscase::deriveParameters(report, run.casep, run.derived)) return *stop;
  const model::ModelRun modelRun{run.casep,       run.derived, run.profiles,
                                 run.performance, graphics,    report};
  const model::UpdateKernel kernel =
      options.kernel != nullptr ? options.kernel : model::bestUpdateKernel();
  if (auto stop = model::runTankModel(modelRun, kernel)) return *stop;

  const results::FilesOutcome files =
      results::writeResultFiles(run.casep, run.derived, run.profiles, run.performance);
  if (files == results::FilesOutcome::kStopped) return 255;

  graphics.graphicsClose();
  if (options.saveImage) saveScreenImage(graphicsDevice, console.screen());
  return files == results::FilesOutcome::kWritten ? 0 : 255;
}

}  // namespace app

#include "app/run_sequence.h"

#include <cstdio>
#include <memory>

#include "app/case_lines.h"
#include "app/report.h"
#include "device/screen_image.h"
#include "plot/profile_plot.h"

namespace app {
namespace {

// Draws each profile the run keeps as it is captured: the snapshots in
// white, the limit profile in blue.
class PlotObserver : public tssim::RunObserver {
 public:
  explicit PlotObserver(plot::Graphics& graphics) : graphics_(graphics) {}
  bool wantsSteps() const override { return false; }
  void onCapture(const tssim::CaptureView& capture) override {
    plot::drawProfile(graphics_, capture.profile, capture.heights,
                      capture.kind == tssim::CaptureKind::kSnapshot ? plot::kWhite : plot::kBlue);
  }

 private:
  plot::Graphics& graphics_;
};

void saveScreenImage(const device::GraphicsDevice& graphics, const device::TextScreen& text) {
  auto pixels = std::make_unique<device::ScreenPixels>();
  device::composeScreen(graphics, text, *pixels);
  const tssim::port::WriteResult written = device::writeScreenImage("ts.png", *pixels);
  if (!written.ok()) std::fprintf(stderr, "tssim: ts.png: %s\n", written.reason.c_str());
}

// The run's records, zero in every field before the case file is opened;
// kept off the stack (the profiles and the grid take some 30 KB).
struct Records {
  tssim::CaseReading reading;
  tssim::Derivation derivation;
  tssim::RunResult result;
};

// The sequence itself, into `run`; the exit status.
int runCase(Records& run, device::Console& console, device::GraphicsDevice& graphicsDevice,
            const SequenceOptions& options) {
  Report report(console);
  plot::Graphics graphics(graphicsDevice);
  graphics.recordLinesInto(options.lineLog);

  report.clearScreen();
  graphics.graphicsOpen();
  graphics.setScreenMode(1, 0, 0);  // colour mode, page 0 drawn into and shown
  graphics.graphicsOn();
  graphics.clearGraphics();
  plot::drawPlotFrame(graphics);

  run.reading = tssim::readCaseFile("ts.dat");
  if (!showCase(report, run.reading)) return run.reading.refusal->exitStatus();
  // The numbers are shown before the first profile is drawn.
  run.derivation = tssim::derive(run.reading.values);
  if (!showDerivation(report, run.derivation)) return run.derivation.refusal->exitStatus();
  PlotObserver plotter(graphics);
  run.result = tssim::run(run.reading.values, run.derivation, {.observer = &plotter});
  showFigures(report, run.result);
  if (!run.result.completed()) return run.result.exitStatus();

  const tssim::FilesOutcome files = tssim::writeResultFiles(run.result);
  if (!files.ok()) {
    std::fprintf(stderr, "tssim: %s: %s\n", files.failedPath.c_str(), files.reason.c_str());
  }
  if (files.written == tssim::FilesWritten::kStopped) return 255;

  graphics.graphicsClose();
  if (options.saveImage) saveScreenImage(graphicsDevice, console.screen());
  return files.ok() ? 0 : 255;
}

}  // namespace

int runSequence(device::Console& console, device::GraphicsDevice& graphicsDevice,
                const SequenceOptions& options) {
  const auto records = std::make_unique<Records>();
  const int status = runCase(*records, console, graphicsDevice, options);
  // After the run (or the refusal), where the file said something else
  // than what was read; the report and the files are as ever.
  for (const tssim::ReadingNote& note : records->reading.notes) {
    std::fprintf(stderr, "ts.dat:%d:%d: %s\n", note.line, note.column, note.message().c_str());
  }
  return status;
}

}  // namespace app

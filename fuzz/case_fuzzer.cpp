// Feeds arbitrary bytes through the case reader, the case lines, the
// derivation and the checks before the time loop, and uses the same bytes as
// values for the plot mapping and as end points for the line generator.

#include <cstdint>
#include <cstring>
#include <memory>

#include "app/case_lines.h"
#include "app/report.h"
#include "case/derivation.h"
#include "device/console.h"
#include "device/graphics_device.h"
#include "model/tank_model.h"
#include "plot/graphics.h"
#include "plot/profile_plot.h"

namespace {

void fuzzCase(const uint8_t* data, size_t size) {
  const tssim::CaseReading reading =
      tssim::readCase(std::string_view(reinterpret_cast<const char*>(data), size));
  device::TextScreen text;
  device::MemorySink sink;
  device::Console console(text, sink);
  app::Report report(console);
  if (!app::showCase(report, reading)) return;
  const auto d = std::make_unique<tssim::Derivation>(tssim::derive(reading.values));
  if (!app::showDerivation(report, *d)) return;
  tssim::model::checkModelLimits(reading.values, *d);
}

void fuzzPlot(const uint8_t* data, size_t size, device::GraphicsDevice& device) {
  plot::Graphics graphics(device);
  graphics.setScreenMode(1, 0, 0);
  for (size_t at = 0; at + 16 <= size; at += 16) {
    float v[4];
    std::memcpy(v, data + at, sizeof v);
    graphics.drawLine(plot::plotX(v[0]), plot::plotY(v[1]), plot::plotX(v[2]), plot::plotY(v[3]),
                      static_cast<int16_t>(data[at]));
    int16_t raw[8];
    std::memcpy(raw, data + at, sizeof raw);
    graphics.drawBox(raw[0], raw[1], raw[2], raw[3], raw[4]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* device = new device::GraphicsDevice;
  fuzzCase(data, size);
  fuzzPlot(data, size < 64 ? size : 64, *device);
  return 0;
}

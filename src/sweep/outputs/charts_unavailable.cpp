// The charts of a build without PLplot (Windows): none are drawn, which
// the writer says once; report.html draws the study's figures itself.
#include "sweep/outputs/charts.h"

namespace sweep {

const bool kChartsDrawn = false;

struct ChartWriter::Work {};

ChartWriter::ChartWriter(const std::string&, const StudyMeta&) : work_(std::make_unique<Work>()) {}
ChartWriter::~ChartWriter() = default;
void ChartWriter::removeLeftovers() {}
void ChartWriter::add(const StoredCase&) {}
void ChartWriter::draw() {}

std::vector<std::string> ChartWriter::finish() {
  return {
      "charts: not drawn by this build, which has no PLplot (report.html draws the figures; "
      "--no-charts leaves this out)"};
}

}  // namespace sweep

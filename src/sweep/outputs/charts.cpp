#include "sweep/outputs/charts.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <plplot/plstream.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "port/directory.h"
#include "port/file.h"
#include "port/ready_processes.h"
#include "support/format.h"
#include "support/parallel.h"
#include "sweep/outputs/chart_png.h"
#include "study/rows/results_rows.h"
#include "study/study/failure.h"

namespace sweep {

using tssim::port::ReadyProcesses;

const bool kChartsDrawn = true;

namespace {

constexpr int kMaxLines = 8;
// PNG charts are drawn by PLplot on a cairo context of ours.
constexpr char kImageDevice[] = "extcairo";
constexpr size_t kMostMarkers = 40;  // points of a line drawn with markers

// Colour 0 is the white background, 1 black for axes and text, then twelve
// colours that stay apart from each other.
constexpr int kPalette[][3] = {{255, 255, 255}, {0, 0, 0},       {31, 119, 180},  {255, 127, 14},
                               {44, 160, 44},   {214, 39, 40},   {148, 103, 189}, {140, 86, 75},
                               {227, 119, 194}, {127, 127, 127}, {188, 189, 34},  {23, 190, 207},
                               {0, 0, 128},     {128, 64, 0}};
constexpr int kFirstLineColour = 2;
constexpr int kLineColours = 12;

double numberOf(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// Where value `level` of axis `a` stands on a chart's axis: the value, or
// for the model its place in the list.
double positionOf(const Axis& a, size_t level) {
  return a.isModel() ? static_cast<double>(level) : numberOf(a.texts[level]);
}

// Text as PLplot draws it literally: '#' starts its escape sequences (#u,
// #fr, ...), and "##" is a '#' of its own.
std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '#') out.push_back('#');
  }
  return out;
}

std::string labelOf(const Axis& a) {
  if (a.isModel()) return "model";
  const std::string_view unit = a.unit();
  return literal(unit.empty() ? a.name : a.name + " [" + std::string(unit) + "]");
}

// A value in at most six significant digits, however the study wrote it
// (18, 18.0 and 1.8e1 alike: 18).
std::string shortNumber(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' ? tssim::support::format("%g", v) : text;
}

// "name value unit".
std::string valueLabel(const Axis& a, const std::string& text) {
  if (a.isModel()) return "model " + text;
  const std::string_view unit = a.unit();
  return literal(a.name + " " + shortNumber(text) + (unit.empty() ? "" : " " + std::string(unit)));
}

// Words of `text` in lines of at most `width` characters.
// Characters, not bytes: "m²/h" is four.
size_t characters(const std::string& text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The first `most` characters of `text` (UTF-8, a character never split).
std::string firstCharacters(const std::string& text, size_t most) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((text[i] & 0xC0) != 0x80 && count++ == most) return text.substr(0, i);
  }
  return text;
}

// `text` in at most `most` characters: a longer one is cut, an ellipsis
// ending it. PLplot's SVG output writes past its buffers on texts of some
// thousands of characters.
std::string fitted(const std::string& text, size_t most) {
  return characters(text) <= most ? text : firstCharacters(text, most - 1) + "\u2026";
}

// At most two lines of `width` characters (what the heading has room for);
// a longer title is cut, its last line ending with an ellipsis.
std::vector<std::string> wrapped(const std::string& text, size_t width) {
  constexpr size_t kMostLines = 2;
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string word, line;
  while (words >> word) {
    word = fitted(word, width);
    if (!line.empty() && characters(line) + 1 + characters(word) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  if (lines.size() > kMostLines) {
    lines.resize(kMostLines);
    lines.back() = firstCharacters(lines.back(), width - 1) + "\u2026";
  }
  return lines;
}

// The title (wrapped, cut beyond two lines) and the held values above the
// viewport last set.
void heading(plstream& pls, const std::string& title, const std::string& held) {
  std::vector<std::string> lines = wrapped(title, 70);
  pls.col0(1);
  double at = 1.6 + 1.4 * static_cast<double>(lines.size()) + (held.empty() ? 0 : 1.3);
  for (const std::string& line : lines) {
    pls.mtex("t", at, 0.5, 0.5, line.c_str());
    at -= 1.4;
  }
  if (!held.empty()) {
    pls.schr(0, 0.8);
    pls.mtex("t", 1.6, 0.5, 0.5, held.c_str());
    pls.schr(0, 1.0);
  }
}

// A directory of our own beside the charts, where PLplot (which opens its
// files itself, and would follow a link or leave half a file) writes each
// chart before it is checked and put in place; removed with what is left.
class ScratchDir {
 public:
  explicit ScratchDir(const std::filesystem::path& beside) {
    std::string failure;
    const auto made = tssim::port::makeFreshDirectory((beside / ".charts-").string(), failure);
    if (!made) throw WriteFailure(beside.string() + ": " + failure);
    path_ = *made;
  }
  ~ScratchDir() { tssim::port::removeTree(path_.string()); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Whether `bytes` are a whole file of their kind: PLplot does not say when a
// write failed, so a full disk shows as a file cut short.
bool complete(const std::string& bytes, bool svg) {
  if (svg) {
    const size_t end = bytes.find_last_not_of(" \t\r\n");
    return end != std::string::npos && end >= 5 && bytes.compare(end - 5, 6, "</svg>") == 0;
  }
  static constexpr char kEnd[] = "IEND\xAE\x42\x60\x82";
  return bytes.size() >= 8 && bytes.compare(bytes.size() - 8, 8, kEnd, 8) == 0;
}

// One chart file, opened with the device for its extension in the scratch
// directory, and ended (written) by close(). A PNG is drawn by PLplot on a
// cairo image of ours and encoded here (cairo's own PNG writer takes five
// times as long; PLplot's memory device copies the pixels in and out).
class Chart {
 public:
  Chart(const std::string& path, const char* device, const ScratchDir& scratch)
      : temporary_((scratch.path() / std::filesystem::path(path).filename()).string()) {
    pls_ = std::make_unique<plstream>();
    pls_->sdev(device);
    const bool image = std::strcmp(device, kImageDevice) == 0;
    if (!image) pls_->sfnam(temporary_.c_str());
    pls_->spage(0, 0, kChartWidth, kChartHeight, 0, 0);
    PLINT r[std::size(kPalette)], g[std::size(kPalette)], b[std::size(kPalette)];
    for (size_t i = 0; i < std::size(kPalette); ++i) {
      r[i] = kPalette[i][0];
      g[i] = kPalette[i][1];
      b[i] = kPalette[i][2];
    }
    pls_->scmap0(r, g, b, static_cast<PLINT>(std::size(kPalette)));
    pls_->init();
    if (image) {
      // The device draws on the context it is given, over what the image
      // holds: the background first.
      static_assert(kPalette[0][0] == 255 && kPalette[0][1] == 255 && kPalette[0][2] == 255);
      image_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kChartWidth, kChartHeight);
      context_ = cairo_create(image_);
      if (cairo_status(context_) != CAIRO_STATUS_SUCCESS) {
        throw Failure(Failure::Kind::kSystem,
                      std::string("cairo: ") + cairo_status_to_string(cairo_status(context_)));
      }
      clear();
      pls_->cmd(PLESC_DEVINIT, context_);
    }
  }
  ~Chart() {
    pls_.reset();
    if (context_ != nullptr) cairo_destroy(context_);
    if (image_ != nullptr) cairo_surface_destroy(image_);
  }
  Chart(const Chart&) = delete;
  Chart& operator=(const Chart&) = delete;
  // A PNG's pixels painted over with the background, as a chart starts.
  void clear() {
    if (context_ == nullptr) return;
    cairo_set_source_rgb(context_, 1, 1, 1);
    cairo_paint(context_);
  }
  plstream& operator*() { return *pls_; }
  plstream* operator->() { return pls_.get(); }

  // What a chart draws from the study alone (its x axes, labels, legend and
  // heading: most of its text), drawn by draw(). A PNG's process draws it
  // ahead, while the cases run (within drawAhead()); drawn again with the
  // cases, it is kept when it shows the same `texts`, else the chart starts
  // over (a case at a legend's value that did not finish, say).
  void studyPart(std::vector<std::string> texts, const std::function<void()>& draw) {
    if (drawnAhead_) {
      drawnAhead_ = false;
      if (texts == aheadTexts_) return;
      clear();
    }
    draw();
    if (ahead_) {
      drawnAhead_ = true;
      aheadTexts_ = std::move(texts);
    }
  }
  void drawAhead(const std::function<void()>& draw) {
    ahead_ = true;
    draw();
    ahead_ = false;
  }

  void close() {
    if (image_ == nullptr) {
      pls_.reset();  // PLplot writes the SVG as its stream ends
      return;
    }
    // A PNG is encoded before PLplot's stream ends (its end frees what the
    // stream held, which the chart need not wait for).
    pls_->flush();
    cairo_surface_flush(image_);
    // On four threads: two or more charts are encoded at once, beside the
    // report, and on every core each they took longer on a busy machine
    // (doc/performance.md).
    const int threads = std::min(4, tssim::support::hardwareThreads());
    // A file that could not be written whole shows as one cut short (or
    // missing) when it is put in place.
    tssim::port::writeFile(temporary_,
                           chartPng(cairo_image_surface_get_data(image_),
                                    static_cast<size_t>(cairo_image_surface_get_stride(image_)),
                                    kChartWidth, kChartHeight, threads));
  }

 private:
  std::string temporary_;
  bool ahead_ = false, drawnAhead_ = false;
  std::vector<std::string> aheadTexts_;
  std::unique_ptr<plstream> pls_;
  cairo_surface_t* image_ = nullptr;
  cairo_t* context_ = nullptr;
};

// Puts a chart drawn into the scratch directory in its place, or tells that
// it was not written (the chart there before stays as it was): checked
// whole, flushed to the disk, and renamed over the chart there (the scratch
// directory is in the charts' directory, so on its file system; a link
// there is replaced, never followed). The charts' directory is synced once
// they are all in place, so that the renames last.
void install(const std::string& path, const ScratchDir& scratch) {
  const std::filesystem::path temporary = scratch.path() / std::filesystem::path(path).filename();
  // Its end alone is read: a heat map of many cells is an SVG of hundreds of
  // megabytes.
  constexpr std::streamoff kTail = 4096;
  std::ifstream in(temporary, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  std::string tail(static_cast<size_t>(std::min(size, kTail)), '\0');
  in.seekg(size - static_cast<std::streamoff>(tail.size()));
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  if (!in || !complete(tail, temporary.extension() == ".svg")) {
    throw WriteFailure(path + ": the chart could not be written (is the disk full?)");
  }
  const tssim::port::WriteResult moved = tssim::port::moveIntoPlace(temporary.string(), path);
  throwIfFailed(moved, path);
}

struct Series {
  std::vector<PLFLT> x, y;
  void add(double px, double py) {
    if (!std::isfinite(py)) return;
    x.push_back(px);
    y.push_back(py);
  }
};

// The values of every series, with a twentieth of their span on each side.
std::pair<double, double> valueRange(const std::vector<Series>& series) {
  double lo = 1e300, hi = -1e300;
  for (const Series& s : series) {
    for (double v : s.y) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  if (lo > hi) lo = hi = 0;
  const double pad = (hi - lo) * 0.05;
  return {lo - pad, hi + pad};
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into at most
// `most` parts.
double tickStep(double span, int most) {
  if (!(span > 0) || !std::isfinite(span)) return 0;  // PLplot's own choice
  const double power = std::pow(10.0, std::floor(std::log10(span / most)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (span / (m * power) <= most) return m * power;
  }
  return 10 * power;
}

// A frame's x axis (its ticks, their labels and its grid) and both axes'
// labels, in the viewport last set; its y axis is drawn by yAxis() once the
// values' range is known (the y label stands at a distance that clears any
// tick labels). A log x axis takes x0 and x1 as log10. `xTicks`: at most
// that many intervals between labelled x ticks (a narrow panel), or
// PLplot's choice.
std::pair<double, double> spanned(double x0, double x1) {
  return x0 == x1 ? std::pair{x0 - 0.5, x1 + 0.5} : std::pair{x0, x1};
}

// `categories`, where given, are the texts of the levels 0, 1, ... (the
// model's keys): named under their places, with no numbers between.
void xAxis(plstream& pls, double x0, double x1, const std::string& xLabel,
           const std::string& yLabel, bool logX = false, int xTicks = 0,
           const std::vector<std::string>& categories = {}) {
  std::tie(x0, x1) = spanned(x0, x1);
  pls.col0(1);
  pls.wind(x0, x1, 0, 1);
  if (!categories.empty()) {
    pls.box("bcg", 1.0, 0, "", 0, 0);
    PLFLT defaultHeight = 0, height = 0;
    pls.gchr(defaultHeight, height);
    pls.schr(0, 0.8 * height / defaultHeight);
    for (size_t i = 0; i < categories.size(); ++i) {
      pls.mtex("b", 1.6, (static_cast<double>(i) - x0) / (x1 - x0), 0.5,
               literal(categories[i]).c_str());
    }
    pls.schr(0, height / defaultHeight);
  } else {
    const double xStep = logX || xTicks == 0 ? 0 : tickStep(x1 - x0, xTicks);
    pls.box(logX ? "bcnstgl" : "bcnstg", xStep, 0, "", 0, 0);
  }
  pls.mtex("b", 3.2, 0.5, 0.5, xLabel.c_str());
  pls.mtex("l", 5.2, 0.5, 0.5, yLabel.c_str());
}

// The y axis of the frame whose x axis xAxis() drew, over y0 to y1; leaves
// the window set to the frame's.
void yAxis(plstream& pls, double x0, double x1, double y0, double y1) {
  std::tie(x0, x1) = spanned(x0, x1);
  if (!(y1 > y0)) {
    y0 -= 0.05;
    y1 += 0.05;
  }
  pls.col0(1);
  pls.wind(x0, x1, y0, y1);
  pls.box("", 0, 0, "bcnstvg", 0, 0);
}

// Draws the line through the points, with those that matter at the chart's
// resolution: the others lie within a tenth of a pixel of the line through
// the points kept beside them (Ramer-Douglas-Peucker, in the pixels of the
// viewport last set). A curve's flat stretches are most of its points, and
// every point costs PLplot and cairo alike.
void drawLine(plstream& pls, const std::vector<PLFLT>& x, const std::vector<PLFLT>& y) {
  const size_t n = x.size();
  if (n < 2) return;
  PLFLT vx0 = 0, vx1 = 0, vy0 = 0, vy1 = 0, wx0 = 0, wx1 = 0, wy0 = 0, wy1 = 0;
  pls.gvpd(vx0, vx1, vy0, vy1);
  pls.gvpw(wx0, wx1, wy0, wy1);
  const double sx = (vx1 - vx0) * kChartWidth / (wx1 - wx0);
  const double sy = (vy1 - vy0) * kChartHeight / (wy1 - wy0);
  constexpr double kTolerance = 0.1;  // pixels
  std::vector<char> keep(n, 0);
  keep[0] = keep[n - 1] = 1;
  std::vector<std::pair<size_t, size_t>> spans{{0, n - 1}};
  while (!spans.empty()) {
    const auto [a, b] = spans.back();
    spans.pop_back();
    const double dx = (x[b] - x[a]) * sx, dy = (y[b] - y[a]) * sy;
    const double length = std::hypot(dx, dy);
    double farthest = kTolerance;
    size_t at = a;
    for (size_t i = a + 1; i < b; ++i) {
      const double px = (x[i] - x[a]) * sx, py = (y[i] - y[a]) * sy;
      const double d = length > 0 ? std::fabs(px * dy - py * dx) / length : std::hypot(px, py);
      if (d > farthest) {
        farthest = d;
        at = i;
      }
    }
    if (at != a) {
      keep[at] = 1;
      spans.emplace_back(a, at);
      spans.emplace_back(at, b);
    }
  }
  std::vector<PLFLT> kx, ky;
  for (size_t i = 0; i < n; ++i) {
    if (keep[i] == 0) continue;
    kx.push_back(x[i]);
    ky.push_back(y[i]);
  }
  pls.line(static_cast<PLINT>(kx.size()), kx.data(), ky.data());
}

void drawSeries(plstream& pls, const std::vector<Series>& series) {
  for (size_t s = 0; s < series.size(); ++s) {
    pls.col0(kFirstLineColour + static_cast<int>(s % kLineColours));
    pls.width(2);
    const Series& line = series[s];
    drawLine(pls, line.x, line.y);
    // A marker is a glyph, laid out like text: on a dense line they would
    // cost most of the chart's time and hide the line anyway.
    if (line.x.size() <= kMostMarkers) {
      pls.poin(static_cast<PLINT>(line.x.size()), line.x.data(), line.y.data(), 17);
    }
    pls.width(1);
  }
}

// The text sizes a legend takes, the largest that fits its labels.
constexpr double kLegendScales[] = {0.8, 0.7, 0.6, 0.5, 0.4};

// A legend's layout, in the chart's fractions: its box starts just right of
// the viewport; inside it, a margin, the line sample, a gap, the text (about
// 15.5 pixels a character at scale 1, what the widest labels take in the
// browsers' sans-serif: "water_depth 12.5 m" 11 % over 13.5), a margin.
constexpr double kCharAtScale1 = 15.5 / kChartWidth;
constexpr double kLegendOffset = 0.012;  // from the viewport's right edge
constexpr double kLegendMargin = 0.008, kLegendSample = 0.04, kLegendGap = 0.01;
// The viewports a legend stands right of: the breakthrough chart's, and the
// figures chart's three panels side by side, the legend right of the last.
constexpr double kBreakthroughRight = 0.74;
constexpr double kPanelLeft = 0.09, kPanelStep = 0.265, kPanelWidth = 0.17;

void breakthroughViewport(plstream& pls) {
  pls.vpor(0.1, kBreakthroughRight, 0.1, 0.84);
}

// Three panels side by side, room on the right of the last for the legend.
void panelViewport(plstream& pls, int k) {
  const double left = kPanelLeft + k * kPanelStep;
  pls.vpor(left, left + kPanelWidth, 0.12, 0.76);
}

// The size of the texts of a legend right of a viewport that ends at
// `viewportRight`, whose longest label has `longest` characters: the
// largest of its sizes at which that label stays on the chart (else the
// smallest).
double legendScale(double viewportRight, size_t longest) {
  const double room =
      0.995 - (viewportRight + kLegendOffset) - 2 * kLegendMargin - kLegendSample - kLegendGap;
  const double wanted = room / (kCharAtScale1 * static_cast<double>(std::max<size_t>(1, longest)));
  for (double s : kLegendScales) {
    if (s <= wanted) return s;
  }
  return kLegendScales[std::size(kLegendScales) - 1];
}

// The legend, right of the viewport last set, in a white box: a line
// sample and the series' label for each. Laid out here from the labels'
// lengths in characters (about 15.5 pixels each at scale 1) rather than by
// PLplot's legend, which measures each text by laying it out once more
// (half a millisecond an entry through cairo). Leaves the viewport set to
// the legend's box.
void legend(plstream& pls, const std::vector<std::string>& labels) {
  if (labels.empty()) return;
  PLFLT vx0 = 0, vx1 = 0, vy0 = 0, vy1 = 0;
  pls.gvpd(vx0, vx1, vy0, vy1);
  size_t longest = 1;
  for (const std::string& label : labels) {
    longest = std::max(longest, characters(fitted(label, 60)));
  }
  const double left = vx1 + kLegendOffset;
  const double scale = legendScale(vx1, longest);
  const double right = std::min(0.995, left + 2 * kLegendMargin + kLegendSample + kLegendGap +
                                           kCharAtScale1 * scale * static_cast<double>(longest));
  // A line each of twice the text's height, as many as fit the chart.
  PLFLT defaultHeight = 0, height = 0, px0 = 0, px1 = 0, py0 = 0, py1 = 0;
  pls.gchr(defaultHeight, height);
  const double before = height / defaultHeight;  // the text size to go back to
  pls.schr(0, scale);
  pls.gchr(defaultHeight, height);
  pls.gspa(px0, px1, py0, py1);
  const double line =
      std::min(2.0 * height / (py1 - py0), 0.94 / static_cast<double>(labels.size()));
  const double tall = line * static_cast<double>(labels.size());
  const double middle = (vy0 + vy1) / 2;
  const double bottom = std::max(0.02, middle - tall / 2), top = std::min(0.98, bottom + tall);
  pls.vpor(left, right, bottom, top);
  pls.wind(0, right - left, 0, top - bottom);
  PLFLT bx[4] = {0, right - left, right - left, 0}, by[4] = {0, 0, top - bottom, top - bottom};
  pls.col0(0);
  pls.fill(4, bx, by);
  pls.col0(1);
  pls.box("bc", 0, 0, "bc", 0, 0);
  for (size_t s = 0; s < labels.size(); ++s) {
    const double y = top - bottom - line * (static_cast<double>(s) + 0.5);
    pls.col0(kFirstLineColour + static_cast<int>(s % kLineColours));
    pls.width(2);
    pls.join(kLegendMargin, y, kLegendMargin + kLegendSample, y);
    pls.width(1);
    pls.col0(1);
    pls.ptex(kLegendMargin + kLegendSample + kLegendGap, y, 1, 0, 0, fitted(labels[s], 60).c_str());
  }
  pls.schr(0, before);
}

float figureOf(const tssim::Figures& f, int k) {
  return k == 0 ? f.Etas : k == 1 ? f.Eta1 : f.Qs;
}

// A case a figures chart draws, whose text no chart names: its figures
// alone.
struct FiguresOnly {
  int64_t number;
  std::optional<tssim::Figures> figures;
};

// What the charts read of the finished cases: those whose texts or curves
// a chart shows whole, the others' figures alone (in case order).
struct ChartCases {
  std::vector<StoredCase> whole;
  std::vector<FiguresOnly> figures;
};

class ChartData {
 public:
  ChartData(const StudyMeta& studyMeta, const ChartCases& cases)
      : meta(studyMeta), cases_(cases.whole), figures_(cases.figures) {
    for (const StoredCase& c : cases_) byNumber[c.entry.number] = &c;
  }
  // What a chart knows ahead of the cases: the study's own texts, and every
  // case taken to finish.
  static ChartData aheadOfCases(const StudyMeta& studyMeta) {
    static const ChartCases kNone;
    ChartData data(studyMeta, kNone);
    data.ahead = true;
    return data;
  }
  const StudyMeta& meta;
  bool ahead = false;
  std::map<int64_t, const StoredCase*> byNumber;  // the whole cases

  // The figures of case `number`, when it finished with them.
  const tssim::Figures* figuresOf(int64_t number) const {
    if (const auto it = byNumber.find(number); it != byNumber.end()) {
      return it->second->row.figures ? &*it->second->row.figures : nullptr;
    }
    const auto it = std::lower_bound(figures_.begin(), figures_.end(), number,
                                     [](const FiguresOnly& c, int64_t n) { return c.number < n; });
    return it != figures_.end() && it->number == number && it->figures ? &*it->figures : nullptr;
  }
  // The heat map's cells, in a file of their own (see HeatCells).
  std::string heatCells;

  // The value of `axis` at `level` as the rows write it: the text of the
  // first case at that level (the study's own where none is), worked out
  // when first asked for (a chart names few of a long axis's values).
  const std::string& shown(size_t axis, size_t level) const {
    const auto [at, added] = shown_.try_emplace({axis, level});
    if (!added) return at->second;
    const Axis& a = meta.axes[axis];
    at->second = a.texts[level];
    if (a.isModel()) return at->second;
    // The first case at the level has every other axis at its first value,
    // when it is there; else the first in order.
    std::vector<int> levels(meta.axes.size(), 0);
    levels[axis] = static_cast<int>(level);
    const auto found = byNumber.find(caseNumberOf(meta.axes, levels));
    const StoredCase* first = found != byNumber.end() ? found->second : nullptr;
    for (auto c = cases_.begin(); first == nullptr && c != cases_.end(); ++c) {
      if (axis < c->entry.levels.size() && c->entry.levels[axis] == static_cast<int>(level)) {
        first = &*c;
      }
    }
    if (first != nullptr && a.isCaseField()) {
      at->second = fieldTextOf(*first, tssim::readCase(first->entry.tsDat).values, a.field);
    }
    return at->second;
  }

  // What a chart of the axes `drawn` holds at the first value: "held at
  // water_depth 4 m, model seed", or "" when nothing is.
  std::string heldLine(const std::set<size_t>& drawn) const {
    std::string out;
    for (size_t i = 0; i < meta.axes.size(); ++i) {
      if (drawn.count(i)) continue;
      out += (out.empty() ? "held at " : ", ") + valueLabel(meta.axes[i], shown(i, 0));
    }
    return out;
  }

 private:
  const std::vector<StoredCase>& cases_;
  const std::vector<FiguresOnly>& figures_;
  mutable std::map<std::pair<size_t, size_t>, std::string> shown_;
};

// What the charts read of the finished cases, in a file, one case after
// another to its end: the processes that draw them were made before the
// cases were read. Native byte order: only this program's own processes read it,
// at once. Each case starts with 'W' for a whole one (its levels, file text,
// figures and curve: the charts read its text for the values' texts and the
// breakthrough's temperatures) or 'F' for its number and figures alone.
void appendChartCase(std::string& out, const StoredCase& c, bool whole) {
  const auto put = [&](const void* data, size_t size) {
    if (size > 0) out.append(static_cast<const char*>(data), size);
  };
  const auto putCount = [&](size_t n) {
    const auto v = static_cast<uint64_t>(n);
    put(&v, sizeof v);
  };
  out.push_back(whole ? 'W' : 'F');
  put(&c.entry.number, sizeof c.entry.number);
  const char hasFigures = c.row.figures ? 1 : 0;
  put(&hasFigures, 1);
  const tssim::Figures f = c.row.figures.value_or(tssim::Figures{});
  put(&f, sizeof f);
  if (!whole) return;
  putCount(c.entry.levels.size());
  put(c.entry.levels.data(), c.entry.levels.size() * sizeof(int));
  putCount(c.entry.tsDat.size());
  put(c.entry.tsDat.data(), c.entry.tsDat.size());
  put(&c.row.status, sizeof c.row.status);
  putCount(c.row.curve.size());
  put(c.row.curve.data(), c.row.curve.size() * sizeof(CurvePoint));
}

ChartCases readChartCases(const std::string& path) {
  std::string bytes;
  {
    const std::unique_ptr<tssim::port::InputFile> in = tssim::port::InputFile::open(path);
    const std::optional<uint64_t> size = tssim::port::fileSize(path);
    if (!in || !size) throw ReadFailure(path + ": cannot be read");
    bytes.resize(static_cast<size_t>(*size));
    size_t got = 0;
    while (got < bytes.size()) {
      const long n = in->read(bytes.data() + got, bytes.size() - got);
      if (n <= 0) throw ReadFailure(path + ": cut short");
      got += static_cast<size_t>(n);
    }
  }
  size_t at = 0;
  const auto get = [&](void* data, size_t size) {
    if (size == 0) return;  // an empty vector's data() may be null
    if (size > bytes.size() - at) throw ReadFailure(path + ": cut short");
    std::memcpy(data, bytes.data() + at, size);
    at += size;
  };
  const auto getCount = [&] {
    uint64_t v = 0;
    get(&v, sizeof v);
    if (v > bytes.size()) throw ReadFailure(path + ": cut short");
    return static_cast<size_t>(v);
  };
  ChartCases cases;
  while (at < bytes.size()) {
    char kind = 0;
    get(&kind, 1);
    int64_t number = 0;
    get(&number, sizeof number);
    char hasFigures = 0;
    get(&hasFigures, 1);
    tssim::Figures f;
    get(&f, sizeof f);
    const std::optional<tssim::Figures> figures = hasFigures != 0 ? std::optional(f) : std::nullopt;
    if (kind == 'F') {
      cases.figures.push_back({number, figures});
      continue;
    }
    if (kind != 'W') throw ReadFailure(path + ": not the charts' cases");
    StoredCase& c = cases.whole.emplace_back();
    c.entry.number = number;
    c.row.figures = figures;
    c.entry.levels.resize(getCount());
    get(c.entry.levels.data(), c.entry.levels.size() * sizeof(int));
    c.entry.tsDat.resize(getCount());
    get(c.entry.tsDat.data(), c.entry.tsDat.size());
    get(&c.row.status, sizeof c.row.status);
    c.row.curve.resize(getCount());
    get(c.row.curve.data(), c.row.curve.size() * sizeof(CurvePoint));
  }
  return cases;
}

// Draws, once and where it is never seen, what a chart draws after the
// last case: a text's first drawing at a size and a chart's first frame
// each cost cairo milliseconds, which a chart drawn after them does not
// pay. (What a chart draws from the study alone is drawn ahead anyway.)
void rehearse(Chart& chart) {
  chart->adv(0);
  breakthroughViewport(*chart);
  xAxis(*chart, 0, 1, "time [turnovers]", "Etas [-]");
  yAxis(*chart, 0, 1, 0, 1);
  drawSeries(*chart, {Series{{0, 1}, {0, 1}}});
  // The y axes' labels and their "(x10⁻¹)" (the figures' size and the
  // others'), the supply limit, a heat map's cells.
  chart->vpor(0, 1, 0, 1);
  chart->wind(0, 1, 0, 1);
  for (double size : {0.9, 1.0}) {
    chart->schr(0, size);
    chart->ptex(0.05, 0.5, 1, 0, 0, "0123456789 .-+e (x10#u-1#d) none supply limit °C");
  }
}

// Readies a process for drawing PNG charts, and the processes made from it:
// fontconfig's configuration and caches read, the charts' fonts looked up,
// PLplot's cairo driver loaded, and its image made once. No text is drawn
// here: pango, which lays it out, starts threads of its own, and a process
// forked beside another thread may inherit a lock it holds (fontconfig
// starts none). Each chart's process then rehearses its text itself.
void setUpCairo(const ScratchDir& scratch) {
  // Large blocks from the heap, and kept there when freed, so that a chart
  // reuses the pages the one before it touched.
  tssim::port::keepFreedMemory();
  // Once here rather than in each chart's process, whose first text would
  // otherwise pay for it.
  if (FcInit()) {
    FcPattern* sans = FcNameParse(reinterpret_cast<const FcChar8*>("sans"));
    if (sans != nullptr) {
      FcConfigSubstitute(nullptr, sans, FcMatchPattern);
      FcDefaultSubstitute(sans);
      FcResult result = FcResultMatch;
      if (FcFontSet* fonts = FcFontSort(nullptr, sans, FcTrue, nullptr, &result)) {
        FcFontSetDestroy(fonts);
      }
      FcPatternDestroy(sans);
    }
  }
  Chart chart("rehearsal.png", kImageDevice, scratch);
}

// The figures chart's x range over the values of `x` (log10 on a log axis).
std::pair<double, double> figuresRange(const Axis& x, bool logX) {
  double x0 = 1e300, x1 = -1e300;
  for (size_t i = 0; i < x.texts.size(); ++i) {
    const double at = logX ? std::log10(positionOf(x, i)) : positionOf(x, i);
    x0 = std::min(x0, at);
    x1 = std::max(x1, at);
  }
  // The models are categories: each half a place from the frame.
  if (x.isModel()) return {x0 - 0.5, x1 + 0.5};
  return {x0, x1};
}

constexpr const char* kFigureNames[] = {"Etas", "Eta1", "Qs"};

// The values of the next axis the figures chart of `axis` draws a line for
// (a line of its own when there is no other axis).
struct FiguresLines {
  size_t next;
  bool hasNext;
  std::vector<int> lines;
};

FiguresLines figuresLines(const StudyMeta& meta, size_t axis) {
  const bool hasNext = meta.axes.size() > 1;
  const size_t next = (axis + 1) % meta.axes.size();
  return {next, hasNext,
          hasNext ? spread(static_cast<int>(meta.axes[next].texts.size()), kMaxLines)
                  : std::vector<int>{0}};
}

void figuresStudyPart(Chart& chart, const ChartData& data, size_t axis) {
  const StudyMeta& meta = data.meta;
  const Axis& x = meta.axes[axis];
  const FiguresLines along = figuresLines(meta, axis);
  std::vector<std::string> labels;
  for (int line : along.lines) {
    labels.push_back(along.hasNext ? valueLabel(meta.axes[along.next],
                                                data.shown(along.next, static_cast<size_t>(line)))
                                   : literal(x.name));
  }
  const std::string title = literal((meta.title.empty() ? std::string() : meta.title + ": ") +
                                    "the figures against " + x.name);
  const std::string held = data.heldLine({axis, along.next});
  std::vector<std::string> texts = labels;
  texts.push_back(title);
  texts.push_back(held);
  chart.studyPart(std::move(texts), [&] {
    const bool logX = !x.isModel() && logSpaced(x.texts);
    const auto [x0, x1] = figuresRange(x, logX);
    chart->ssub(1, 1);
    chart->adv(0);
    chart->schr(0, 0.9);
    for (int k = 0; k < 3; ++k) {
      panelViewport(*chart, k);
      // A panel is a sixth of the chart wide: room for four labels or so.
      xAxis(*chart, x0, x1, labelOf(x), std::string(kFigureNames[k]) + " [-]", logX, 3,
            x.isModel() ? x.texts : std::vector<std::string>{});
      chart->mtex("t", 1.0, 0.5, 0.5, kFigureNames[k]);
      if (k == 2) legend(*chart, labels);
    }
    chart->vpor(0.09, 0.79, 0.12, 0.84);
    heading(*chart, title, held);
  });
}

// Whether the figures chart of `axis` was drawn (nothing to draw: not).
bool figuresChart(Chart& chart, const ChartData& data, size_t axis) {
  const StudyMeta& meta = data.meta;
  const Axis& x = meta.axes[axis];
  const FiguresLines along = figuresLines(meta, axis);
  const bool logX = !x.isModel() && logSpaced(x.texts);
  std::vector<std::vector<Series>> panels;
  bool any = false;
  for (int k = 0; k < 3; ++k) {
    std::vector<Series> series;
    for (int line : along.lines) {
      Series s;
      for (size_t i = 0; i < x.texts.size(); ++i) {
        std::vector<int> levels(meta.axes.size(), 0);
        levels[axis] = static_cast<int>(i);
        if (along.hasNext) levels[along.next] = line;
        const tssim::Figures* figures = data.figuresOf(caseNumberOf(meta.axes, levels));
        if (figures == nullptr) continue;
        const double at = positionOf(x, i);
        s.add(logX ? std::log10(at) : at, figureOf(*figures, k));
      }
      any = any || !s.x.empty();
      series.push_back(std::move(s));
    }
    panels.push_back(std::move(series));
  }
  if (!any) return false;
  figuresStudyPart(chart, data, axis);
  const auto [x0, x1] = figuresRange(x, logX);
  chart->schr(0, 0.9);
  for (int k = 0; k < 3; ++k) {
    const std::vector<Series>& series = panels[static_cast<size_t>(k)];
    const auto [lo, hi] = valueRange(series);
    panelViewport(*chart, k);
    yAxis(*chart, x0, x1, lo, hi);
    drawSeries(*chart, series);
  }
  chart.close();
  return true;
}

// A curve the breakthrough chart draws: its case's number and level of the
// first varied value, and the case (ahead of the cases, none).
struct Curve {
  int64_t number;
  int level;
  const StoredCase* stored;
};

// The levels of the first varied value whose curves the breakthrough chart
// draws, and the case at each (the other values at their first).
// The breakthrough chart's curves: those of its cases that completed, or
// ahead of the cases all of them.
std::vector<Curve> breakthroughCurves(const ChartData& data) {
  const std::vector<Axis>& axes = data.meta.axes;
  std::vector<Curve> curves;
  for (int level : breakthroughLevels(axes)) {
    const int64_t number = breakthroughCase(axes, level);
    const StoredCase* stored = nullptr;
    if (!data.ahead) {
      const auto it = data.byNumber.find(number);
      // A run that did not complete has no curve worth reading.
      if (it == data.byNumber.end() || it->second->row.curve.empty() || !it->second->row.figures) {
        continue;
      }
      stored = it->second;
    }
    curves.push_back({number, level, stored});
  }
  return curves;
}

void breakthroughStudyPart(Chart& chart, const ChartData& data) {
  const StudyMeta& meta = data.meta;
  std::vector<std::string> labels;
  for (const Curve& c : breakthroughCurves(data)) {
    labels.push_back(meta.axes.empty()
                         ? "case " + std::to_string(c.number)
                         : valueLabel(meta.axes[0], data.shown(0, static_cast<size_t>(c.level))));
  }
  const std::string title =
      literal(meta.title.empty() ? "breakthrough" : meta.title + ": breakthrough");
  const std::string held = data.heldLine({0});
  std::vector<std::string> texts = labels;
  texts.push_back(title);
  texts.push_back(held);
  chart.studyPart(std::move(texts), [&] {
    chart->adv(0);
    breakthroughViewport(*chart);
    xAxis(*chart, 0, 1, "time [turnovers]", "outlet temperature [°C]");
    legend(*chart, labels);
    breakthroughViewport(*chart);
    heading(*chart, title, held);
  });
}

bool breakthroughChart(Chart& chart, const ChartData& data) {
  std::vector<Series> series;
  std::optional<double> limit;
  for (const Curve& curve : breakthroughCurves(data)) {
    const tssim::Case c = tssim::readCase(curve.stored->entry.tsDat).values;
    if (!limit) limit = c.supplyLimitTemp;
    Series s;
    for (const CurvePoint& p : curve.stored->row.curve) {
      // Back from theta to degrees: T = T0 + theta (Tin - T0).
      s.add(p.time, static_cast<double>(c.initialTemp) +
                        static_cast<double>(p.theta) * (static_cast<double>(c.inletTemp) -
                                                        static_cast<double>(c.initialTemp)));
    }
    series.push_back(std::move(s));
  }
  if (series.empty()) return false;
  breakthroughStudyPart(chart, data);
  // The supply limit is drawn, so the range holds it.
  Series limitLine;
  limitLine.add(0, *limit);
  limitLine.add(1, *limit);
  std::vector<Series> ranged = series;
  ranged.push_back(limitLine);
  const auto [lo, hi] = valueRange(ranged);
  breakthroughViewport(*chart);
  yAxis(*chart, 0, 1, lo, hi);
  chart->col0(5);
  chart->lsty(2);
  chart->line(2, limitLine.x.data(), limitLine.y.data());
  chart->lsty(1);
  chart->ptex(0.02, *limit + (hi - lo) * 0.015, 1, 0, 0,
              tssim::support::format("supply limit %g °C", *limit).c_str());
  // Without markers: a curve holds hundreds of points.
  for (size_t s = 0; s < series.size(); ++s) {
    chart->col0(kFirstLineColour + static_cast<int>(s % kLineColours));
    chart->width(2);
    drawLine(*chart, series[s].x, series[s].y);
  }
  chart->width(1);
  chart.close();
  return true;
}

// A file of the charts' scratch directory, written a part at a time by
// this process for the charts' processes to read once it is closed: never
// synced (it lasts as long as the charts are drawn).
class ScratchFile {
 public:
  explicit ScratchFile(std::string path) : path_(std::move(path)) {
    tssim::port::WriteResult failure;
    out_ = tssim::port::AppendingFile::open(path_, failure);
    if (!out_) throw WriteFailure(path_ + ": cannot be written: " + failure.reason);
  }
  void append(std::string_view bytes) { out_->append(bytes); }
  void close() {
    const tssim::port::WriteResult closed = out_->close();
    if (!closed.ok()) throw WriteFailure(path_ + ": could not be written: " + closed.reason);
  }

 private:
  std::string path_;
  std::unique_ptr<tssim::port::AppendingFile> out_;
};

// The heat map's cells in a file, in the order it draws them (its x value
// outer, its y value inner: the order of their cases' numbers), five bytes
// each: whether the cell has a figure, and its Etas (a float, native byte
// order). A study of two varied values has a cell for every case: the map
// reads them a page at a time, as the writer wrote them.
constexpr size_t kHeatCellBytes = 5;
constexpr size_t kHeatPage = size_t{1} << 16;

void appendHeatCell(std::string& out, std::optional<float> etas) {
  const char known = etas ? 1 : 0;
  const float v = etas.value_or(0.0F);
  out.push_back(known);
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

class HeatCellReader {
 public:
  explicit HeatCellReader(const std::string& path) : path_(path) {
    file_ = tssim::port::InputFile::open(path);
    if (!file_) throw ReadFailure(path + ": cannot be read");
  }
  // The next cell's Etas, or none; false past the last.
  bool next(std::optional<double>& etas) {
    if (at_ == page_.size()) {
      page_.resize(kHeatPage * kHeatCellBytes);
      const long got = file_->read(page_.data(), page_.size());
      if (got < 0 || static_cast<size_t>(got) % kHeatCellBytes != 0) {
        throw ReadFailure(path_ + ": cannot be read");
      }
      page_.resize(static_cast<size_t>(got));
      at_ = 0;
      if (got == 0) return false;
    }
    float v = 0;
    std::memcpy(&v, page_.data() + at_ + 1, sizeof v);
    etas = page_[at_] != 0 ? std::optional<double>(v) : std::nullopt;
    at_ += kHeatCellBytes;
    return true;
  }

 private:
  std::string path_;
  std::unique_ptr<tssim::port::InputFile> file_;
  std::string page_;
  size_t at_ = 0;
};

// The first two varied values that are not the model.
std::vector<size_t> heatMapAxes(const StudyMeta& meta) {
  std::vector<size_t> two;
  for (size_t i = 0; i < meta.axes.size() && two.size() < 2; ++i) {
    if (!meta.axes[i].isModel()) two.push_back(i);
  }
  return two;
}

void heatMapViewport(plstream& pls, const Axis& x, const Axis& y) {
  pls.vpor(0.14, 0.9, 0.12, 0.82);
  pls.wind(0, static_cast<PLFLT>(x.texts.size()), 0, static_cast<PLFLT>(y.texts.size()));
}

void heatMapStudyPart(Chart& chart, const ChartData& data) {
  const StudyMeta& meta = data.meta;
  const std::vector<size_t> two = heatMapAxes(meta);
  const Axis& x = meta.axes[two[0]];
  const Axis& y = meta.axes[two[1]];
  std::vector<std::string> xTicks, yTicks;
  for (size_t i = 0; i < x.texts.size(); ++i) {
    xTicks.push_back(literal(shortNumber(data.shown(two[0], i))));
  }
  for (size_t j = 0; j < y.texts.size(); ++j) {
    yTicks.push_back(literal(shortNumber(data.shown(two[1], j))));
  }
  const std::string title = literal((meta.title.empty() ? std::string() : meta.title + ": ") +
                                    "Etas over " + x.name + " and " + y.name);
  const std::string held = data.heldLine({two[0], two[1]});
  std::vector<std::string> texts = xTicks;
  texts.insert(texts.end(), yTicks.begin(), yTicks.end());
  texts.push_back(title);
  texts.push_back(held);
  chart.studyPart(std::move(texts), [&] {
    // A gradient from pale to deep blue in colour map 1.
    PLFLT at[2] = {0, 1}, r[2] = {0.92, 0.12}, g[2] = {0.95, 0.30}, b[2] = {1.0, 0.65};
    chart->scmap1l(true, 2, at, r, g, b, nullptr);
    chart->adv(0);
    heatMapViewport(*chart, x, y);
    chart->col0(1);
    chart->schr(0, 0.9);
    const auto nx = static_cast<double>(x.texts.size()), ny = static_cast<double>(y.texts.size());
    for (size_t i = 0; i < xTicks.size(); ++i) {
      chart->mtex("b", 1.2, (static_cast<double>(i) + 0.5) / nx, 0.5, xTicks[i].c_str());
    }
    for (size_t j = 0; j < yTicks.size(); ++j) {
      chart->mtex("lv", 1.0, (static_cast<double>(j) + 0.5) / ny, 1.0, yTicks[j].c_str());
    }
    chart->schr(0, 1.0);
    chart->mtex("b", 3.0, 0.5, 0.5, labelOf(x).c_str());
    chart->mtex("l", 6.0, 0.5, 0.5, labelOf(y).c_str());
    heading(*chart, title, held);
  });
}

// Etas over the first two varied values (the model not among them), the
// others held at their first: a cell each, its value written in it.
bool heatMapChart(Chart& chart, const ChartData& data) {
  const StudyMeta& meta = data.meta;
  const std::vector<size_t> two = heatMapAxes(meta);
  if (two.size() < 2) return false;
  const Axis& x = meta.axes[two[0]];
  const Axis& y = meta.axes[two[1]];
  // Each cell's Etas, or none: read once to see whether any has one, then
  // again as they are drawn.
  std::optional<double> cell;
  bool any = false;
  for (HeatCellReader cells(data.heatCells); !any && cells.next(cell);) any = cell.has_value();
  if (!any) return false;
  heatMapStudyPart(chart, data);
  heatMapViewport(*chart, x, y);
  HeatCellReader cells(data.heatCells);
  for (size_t i = 0; i < x.texts.size(); ++i) {
    for (size_t j = 0; j < y.texts.size(); ++j) {
      if (!cells.next(cell)) throw ReadFailure(data.heatCells + ": cut short");
      PLFLT cx[4] = {static_cast<PLFLT>(i), static_cast<PLFLT>(i + 1), static_cast<PLFLT>(i + 1),
                     static_cast<PLFLT>(i)};
      PLFLT cy[4] = {static_cast<PLFLT>(j), static_cast<PLFLT>(j), static_cast<PLFLT>(j + 1),
                     static_cast<PLFLT>(j + 1)};
      if (cell) {
        chart->col1(std::clamp(*cell, 0.0, 1.0));
      } else {
        chart->col0(9);  // grey: no figure
      }
      chart->fill(4, cx, cy);
      if (x.texts.size() * y.texts.size() <= 144) {
        chart->col0(cell && *cell > 0.55 ? 0 : 1);
        chart->ptex(static_cast<PLFLT>(i) + 0.5, static_cast<PLFLT>(j) + 0.45, 1, 0, 0.5,
                    cell ? tssim::support::format("%.3f", *cell).c_str() : "none");
      }
    }
  }
  // The frame over the cells' edges.
  chart->col0(1);
  chart->box("bc", 0, 0, "bc", 0, 0);
  chart.close();
  return true;
}

}  // namespace

struct ChartWriter::Work {
  Work(std::filesystem::path dir, const StudyMeta& study) : charts(std::move(dir)), meta(study) {}
  std::filesystem::path charts;
  const StudyMeta& meta;  // the caller's, which outlives the writer (and its processes' copies)
  std::optional<ScratchDir> scratch;
  struct Planned {
    std::string name;
    std::string why;  // when there is nothing to draw
    const char* device;
    std::function<bool(Chart&, const ChartData&)> draw;
    std::function<void(Chart&, const ChartData&)> studyPart;  // what it draws ahead of the cases
  };
  std::vector<Planned> planned;
  // Each chart's, opened by its process as it sets up (in the process's own
  // copy of this), or by its job where no process could be made.
  std::vector<std::unique_ptr<Chart>> opened;
  // The cases the charts read, written as they come (see add()).
  std::string casesFile;
  std::unique_ptr<ScratchFile> casesOut;
  std::string cases;                       // what is not written yet
  std::vector<std::vector<bool>> firstAt;  // by axis and level: its first case seen
  // By axis and level: whether a chart names the value (by the text of its
  // first case).
  std::vector<std::vector<bool>> namedAt;
  // By axis: the levels of the next axis at which its figures chart draws
  // a line.
  std::vector<std::vector<bool>> lineAt;
  std::set<int64_t> curveCases;
  // The heat map's cells, written as their cases come (see HeatCells): its
  // two axes, its file, the cells not yet written and how many were.
  std::vector<size_t> heatAxes;
  std::string heatFile;
  std::unique_ptr<ScratchFile> heatOut;
  std::string heatBuffer;
  int64_t heatWritten = 0;
  std::optional<ReadyProcesses> drawing;

  int64_t heatCellCount() const {
    return static_cast<int64_t>(meta.axes[heatAxes[0]].texts.size() *
                                meta.axes[heatAxes[1]].texts.size());
  }
  // Writes the cells up to `cell` (those without a case: none), then the
  // cell itself when given.
  void writeHeatCells(int64_t cell, std::optional<std::optional<float>> etas) {
    for (; heatWritten < cell; ++heatWritten) appendHeatCell(heatBuffer, std::nullopt);
    if (etas) {
      appendHeatCell(heatBuffer, *etas);
      ++heatWritten;
    }
    if (heatBuffer.size() >= kHeatPage * kHeatCellBytes) {
      heatOut->append(heatBuffer);
      heatBuffer.clear();
    }
  }
};

namespace {

// What is held in `buffer` appended to `file` once it fills a page, or
// whatever it holds when `all`.
void drain(ScratchFile& file, std::string& buffer, bool all) {
  constexpr size_t kPage = size_t{1} << 20;
  if (all || buffer.size() >= kPage) {
    file.append(buffer);
    buffer.clear();
  }
}

}  // namespace

ChartWriter::ChartWriter(const std::string& dir, const StudyMeta& meta)
    : work_(new Work(std::filesystem::path(dir) / "charts", meta)) {
  Work& w = *work_;
  const std::string unmade = tssim::port::makeDirectories(w.charts.string());
  if (!unmade.empty()) throw WriteFailure(w.charts.string() + ": " + unmade);
  w.scratch.emplace(w.charts);
  w.casesFile = (w.scratch->path() / "cases.bin").string();
  w.casesOut = std::make_unique<ScratchFile>(w.casesFile);
  const std::vector<Axis>& axes = w.meta.axes;
  for (const Axis& a : axes) {
    w.firstAt.emplace_back(a.texts.size(), false);
    // The held value of every chart that does not draw along it.
    w.namedAt.emplace_back(a.texts.size(), false);
    w.namedAt.back()[0] = true;
  }
  for (size_t a = 0; a < axes.size(); ++a) {
    const FiguresLines along = figuresLines(w.meta, a);
    std::vector<bool> at(axes[along.next].texts.size(), false);
    for (int line : along.lines) {
      at[static_cast<size_t>(line)] = true;
      // Its lines' values, in its legend.
      if (along.hasNext) w.namedAt[along.next][static_cast<size_t>(line)] = true;
    }
    w.lineAt.push_back(std::move(at));
  }
  if (!axes.empty()) {
    for (int level : breakthroughLevels(axes)) w.namedAt[0][static_cast<size_t>(level)] = true;
  }
  w.curveCases = breakthroughCases(axes);
  if (heatMapAxes(w.meta).size() == 2) {
    w.heatAxes = heatMapAxes(w.meta);
    // Every value of its two axes, along them.
    for (size_t a : w.heatAxes) w.namedAt[a].assign(axes[a].texts.size(), true);
    w.heatFile = (w.scratch->path() / "heat.bin").string();
    w.heatOut = std::make_unique<ScratchFile>(w.heatFile);
  }
  // PNG through cairo (in memory); SVG with PLplot's own device, whose text is text.
  for (const auto& [extension, device] : {std::pair{".png", kImageDevice}, {".svg", "svg"}}) {
    const std::string ext = extension;
    for (size_t a = 0; a < axes.size(); ++a) {
      w.planned.push_back(
          {"figures-" + axes[a].name + ext, "as no case along it has figures", device,
           [a](Chart& chart, const ChartData& data) { return figuresChart(chart, data, a); },
           [a](Chart& chart, const ChartData& data) { figuresStudyPart(chart, data, a); }});
    }
    w.planned.push_back({"breakthrough" + ext, "as none of its cases completed", device,
                         breakthroughChart, breakthroughStudyPart});
    if (!w.heatAxes.empty()) {
      w.planned.push_back({"heatmap-Etas" + ext, "as none of its cases completed", device,
                           heatMapChart, heatMapStudyPart});
    }
  }
  w.opened.resize(w.planned.size());
  const auto open = [&w](size_t i) {
    const Work::Planned& p = w.planned[i];
    if (w.opened[i]) return;
    w.opened[i] = std::make_unique<Chart>(p.name, p.device, *w.scratch);
  };
  // A PNG chart's process rehearses on its own chart, then draws what it
  // can from the study alone (an SVG's text costs nothing to speak of).
  // What a process does here takes cores from the cases: it does no more
  // (an encoding rehearsed here took more of them than it saved after the
  // last case).
  const auto setUp = [&w, open](size_t i) {
    open(i);
    const Work::Planned& p = w.planned[i];
    if (std::strcmp(p.device, kImageDevice) != 0) return;
    Chart& chart = *w.opened[i];
    rehearse(chart);
    chart.clear();
    chart.drawAhead([&] { p.studyPart(chart, ChartData::aheadOfCases(w.meta)); });
  };
  const bool anyPng = std::any_of(w.planned.begin(), w.planned.end(), [](const Work::Planned& p) {
    return std::strcmp(p.device, kImageDevice) == 0;
  });
  // A process for each chart, made now: it sets up while the caller goes
  // on (while the cases run), from PLplot's cairo driver loaded once for
  // all of them, and draws once draw() has written the cases.
  w.drawing.emplace(
      w.planned.size(),
      [&w, anyPng] {
        if (anyPng) setUpCairo(*w.scratch);
      },
      setUp,
      [&w, open](size_t i) {
        const ChartCases cases = readChartCases(w.casesFile);
        ChartData data(w.meta, cases);
        data.heatCells = w.heatFile;
        open(i);
        return w.planned[i].draw(*w.opened[i], data) ? ReadyProcesses::kDone
                                                     : ReadyProcesses::kNothing;
      });
}

void ChartWriter::removeLeftovers() {
  const Work& w = *work_;
  for (const std::string& name : tssim::port::namesIn(w.charts.string()).value_or(std::vector<std::string>{})) {
    const std::string path = (w.charts / name).string();
    if (name.rfind(".charts-", 0) == 0 && name != w.scratch->path().filename() &&
        tssim::port::entryAt(path) == tssim::port::EntryKind::kDirectory) {
      tssim::port::removeTree(path);
    }
  }
}

void ChartWriter::add(const StoredCase& c) {
  Work& w = *work_;
  // A chart draws the cases that vary along its one or two axes, the others
  // at their first value, and names each value by the first case at it (the
  // case at the others' first values, or the first in order): the rest of a
  // large study is never read, and is not kept. Kept whole: the first case
  // at a value some chart names, and the breakthrough's; the figures alone
  // of the others the figures charts draw (along one axis, or along two on
  // one of their lines); the cell alone of each case on the heat map's
  // plane (with two varied values, every case).
  const std::vector<int>& levels = c.entry.levels;
  const auto varied = std::count_if(levels.begin(), levels.end(), [](int l) { return l != 0; });
  // The first case at a value a chart names.
  bool named = false;
  for (size_t i = 0; i < levels.size() && i < w.firstAt.size(); ++i) {
    const auto level = static_cast<size_t>(levels[i]);
    if (level < w.firstAt[i].size() && !w.firstAt[i][level]) {
      w.firstAt[i][level] = true;
      named = named || w.namedAt[i][level];
    }
  }
  const bool fits = levels.size() == w.meta.axes.size();
  if (fits && !w.heatAxes.empty()) {
    bool onPlane = true;
    for (size_t i = 0; i < levels.size() && onPlane; ++i) {
      onPlane = levels[i] == 0 || i == w.heatAxes[0] || i == w.heatAxes[1];
    }
    const int64_t cell = static_cast<int64_t>(levels[w.heatAxes[0]]) *
                             static_cast<int64_t>(w.meta.axes[w.heatAxes[1]].texts.size()) +
                         levels[w.heatAxes[1]];
    // The cases come in order, and so do their cells.
    if (onPlane && cell >= w.heatWritten && cell < w.heatCellCount()) {
      w.writeHeatCells(
          cell, c.row.figures ? std::optional<float>(c.row.figures->Etas) : std::optional<float>());
    }
  }
  // Along two axes: a line of the first's figures chart, the second's
  // value one it draws.
  bool line = false;
  if (fits && varied == 2) {
    for (size_t a = 0; a < levels.size() && !line; ++a) {
      const size_t next = (a + 1) % levels.size();
      bool along = true;
      for (size_t i = 0; i < levels.size() && along; ++i) {
        along = levels[i] == 0 || i == a || i == next;
      }
      line = along && w.lineAt[a][static_cast<size_t>(levels[next])];
    }
  }
  const bool curve = w.curveCases.count(c.entry.number) > 0;
  if (w.meta.axes.empty() ? !curve : !(varied <= 1 || line || named || curve)) return;
  appendChartCase(w.cases, c, named || curve);
  drain(*w.casesOut, w.cases, false);
}

void ChartWriter::draw() {
  Work& w = *work_;
  drain(*w.casesOut, w.cases, true);
  w.cases = std::string();
  w.casesOut->close();
  w.casesOut.reset();
  if (w.heatOut) {
    w.writeHeatCells(w.heatCellCount(), std::nullopt);
    w.heatOut->append(w.heatBuffer);
    w.heatBuffer = std::string();
    w.heatOut->close();
    w.heatOut.reset();
  }
  w.drawing->go();
}

ChartWriter::~ChartWriter() = default;

std::vector<std::string> ChartWriter::finish() {
  Work& w = *work_;
  w.drawing->go();
  // Each chart is put in place as soon as its process ends, side by side
  // (each one's file synced to the disk, then the directory once).
  const std::vector<std::optional<std::string>> notWritten = tssim::support::mapInParallel(
      w.planned.size(), static_cast<int>(w.planned.size()),
      [&](size_t i) -> std::optional<std::string> {
        const std::string path = (w.charts / w.planned[i].name).string();
        const int outcome = w.drawing->wait(i);
        if (outcome == ReadyProcesses::kDone) {
          install(path, *w.scratch);
          return std::nullopt;
        }
        if (outcome != ReadyProcesses::kNothing) {
          throw WriteFailure(path + ": the chart could not be drawn");
        }
        // A chart of nothing is not left from an earlier export either.
        tssim::port::removeEntry(path);
        if (std::filesystem::path(path).extension() != ".png") return std::nullopt;
        return (w.charts / std::filesystem::path(path).stem()).string() + ": not drawn, " +
               w.planned[i].why;
      });
  tssim::port::syncDirectory(w.charts.string());
  tssim::port::removeEntry(w.casesFile);
  std::vector<std::string> lines;
  for (const std::optional<std::string>& line : notWritten) {
    if (line) lines.push_back(*line);
  }
  return lines;
}

}  // namespace sweep

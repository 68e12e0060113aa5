#include "sweep/charts.h"

#include <plplot/plstream.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "port/file.h"

namespace sweep {
namespace {

constexpr int kMaxLines = 8;
constexpr int kMaxCurves = 12;

// Colour 0 is the white background, 1 black for axes and text, then twelve
// colours that stay apart from each other.
constexpr int kPalette[][3] = {{255, 255, 255}, {0, 0, 0},       {31, 119, 180},  {255, 127, 14},
                               {44, 160, 44},   {214, 39, 40},   {148, 103, 189}, {140, 86, 75},
                               {227, 119, 194}, {127, 127, 127}, {188, 189, 34},  {23, 190, 207},
                               {0, 0, 128},     {128, 64, 0}};
constexpr int kFirstLineColour = 2;
constexpr int kLineColours = 12;

// Up to `most` indices spread evenly over 0..count-1.
std::vector<int> spread(int count, int most) {
  std::vector<int> out;
  if (count <= most) {
    for (int i = 0; i < count; ++i) out.push_back(i);
    return out;
  }
  for (int i = 0; i < most; ++i) {
    out.push_back(static_cast<int>(std::lround(static_cast<double>(i) * (count - 1) / (most - 1))));
  }
  return out;
}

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
  const tssim::CaseField& f = tssim::caseFields()[static_cast<size_t>(a.field)];
  return literal(f.unit.empty() ? a.name : a.name + " [" + std::string(f.unit) + "]");
}

// A directory of our own beside the charts, where PLplot (which opens its
// files itself, and would follow a link or leave half a file) writes each
// chart before it is checked and put in place; removed with what is left.
class ScratchDir {
 public:
  explicit ScratchDir(const std::filesystem::path& beside) {
    std::string pattern = (beside / ".charts-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error(beside.string() + ": " + std::strerror(errno));
    }
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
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

// One chart file, opened with the device for its extension and closed when
// the stream goes away.
class Chart {
 public:
  Chart(const std::string& path, const char* device, const ScratchDir& scratch)
      : path_(path),
        temporary_((scratch.path() / std::filesystem::path(path).filename()).string()),
        svg_(std::string_view(device) == "svgcairo") {
    pls_ = std::make_unique<plstream>();
    pls_->sdev(device);
    pls_->sfnam(temporary_.c_str());
    pls_->spage(0, 0, kChartWidth, kChartHeight, 0, 0);
    PLINT r[std::size(kPalette)], g[std::size(kPalette)], b[std::size(kPalette)];
    for (size_t i = 0; i < std::size(kPalette); ++i) {
      r[i] = kPalette[i][0];
      g[i] = kPalette[i][1];
      b[i] = kPalette[i][2];
    }
    pls_->scmap0(r, g, b, static_cast<PLINT>(std::size(kPalette)));
    pls_->init();
  }
  ~Chart() = default;
  plstream& operator*() { return *pls_; }
  plstream* operator->() { return pls_.get(); }
  // Ends the file and puts it in place, or tells that it was not written
  // (the chart there before stays as it was).
  void close() {
    pls_.reset();
    std::ifstream in(temporary_, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in || !complete(bytes.str(), svg_)) {
      throw std::runtime_error(path_ + ": the chart could not be written (is the disk full?)");
    }
    const tssim::port::WriteResult written = tssim::port::replaceFile(path_, bytes.str());
    if (!written.ok()) throw std::runtime_error(path_ + ": " + written.reason);
  }

 private:
  std::string path_;
  std::string temporary_;
  bool svg_;
  std::unique_ptr<plstream> pls_;
};

struct Series {
  std::string label;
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

void frame(plstream& pls, double x0, double x1, double y0, double y1, const std::string& xLabel,
           const std::string& yLabel, const std::string& title) {
  if (x0 == x1) {
    x0 -= 0.5;
    x1 += 0.5;
  }
  if (!(y1 > y0)) {
    y0 -= 0.05;
    y1 += 0.05;
  }
  pls.col0(1);
  pls.wind(x0, x1, y0, y1);
  pls.box("bcnstg", 0, 0, "bcnstvg", 0, 0);
  pls.lab(xLabel.c_str(), yLabel.c_str(), title.c_str());
}

void drawSeries(plstream& pls, const std::vector<Series>& series) {
  for (size_t s = 0; s < series.size(); ++s) {
    pls.col0(kFirstLineColour + static_cast<int>(s % kLineColours));
    pls.width(2);
    const Series& line = series[s];
    if (line.x.size() > 1)
      pls.line(static_cast<PLINT>(line.x.size()), line.x.data(), line.y.data());
    pls.poin(static_cast<PLINT>(line.x.size()), line.x.data(), line.y.data(), 17);
    pls.width(1);
  }
}

void legend(plstream& pls, const std::vector<Series>& series) {
  if (series.empty()) return;
  const auto n = static_cast<PLINT>(series.size());
  std::vector<PLINT> opts(series.size(), PL_LEGEND_LINE), colours(series.size()),
      textColours(series.size(), 1), styles(series.size(), 1);
  std::vector<PLFLT> widths(series.size(), 2);
  std::vector<const char*> texts;
  for (size_t s = 0; s < series.size(); ++s) {
    colours[s] = kFirstLineColour + static_cast<int>(s % kLineColours);
    texts.push_back(series[s].label.c_str());
  }
  PLFLT w = 0, h = 0;
  pls.col0(1);
  pls.legend(&w, &h, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX,
             PL_POSITION_OUTSIDE | PL_POSITION_RIGHT, 0.02, 0.0, 0.08, 0, 1, 1, 0, 0, n,
             opts.data(), 0.8, 0.8, 2.0, 0.0, textColours.data(), texts.data(), nullptr, nullptr,
             nullptr, nullptr, colours.data(), styles.data(), widths.data(), nullptr, nullptr,
             nullptr, nullptr);
}

float figureOf(const tssim::Figures& f, int k) {
  return k == 0 ? f.Etas : k == 1 ? f.Eta1 : f.Qs;
}

void figuresChart(const std::string& path, const char* device, const ScratchDir& scratch,
                  const StudyMeta& meta, const std::map<int64_t, const StoredCase*>& byNumber,
                  size_t axis) {
  const Axis& x = meta.axes[axis];
  const bool hasNext = meta.axes.size() > 1;
  const size_t next = (axis + 1) % meta.axes.size();
  const std::vector<int> lines =
      hasNext ? spread(static_cast<int>(meta.axes[next].texts.size()), kMaxLines)
              : std::vector<int>{0};
  static const char* const kNames[] = {"Etas", "Eta1", "Qs"};
  Chart chart(path, device, scratch);
  chart->ssub(1, 1);
  chart->adv(0);
  for (int k = 0; k < 3; ++k) {
    std::vector<Series> series;
    for (int line : lines) {
      Series s;
      s.label = literal(hasNext ? meta.axes[next].name + " " +
                                      meta.axes[next].texts[static_cast<size_t>(line)]
                                : x.name);
      for (size_t i = 0; i < x.texts.size(); ++i) {
        std::vector<int> levels(meta.axes.size(), 0);
        levels[axis] = static_cast<int>(i);
        if (hasNext) levels[next] = line;
        const auto it = byNumber.find(caseNumberOf(meta.axes, levels));
        if (it == byNumber.end() || !it->second->row.figures) continue;
        s.add(positionOf(x, i), figureOf(*it->second->row.figures, k));
      }
      series.push_back(std::move(s));
    }
    const auto [lo, hi] = valueRange(series);
    double x0 = 1e300, x1 = -1e300;
    for (size_t i = 0; i < x.texts.size(); ++i) {
      x0 = std::min(x0, positionOf(x, i));
      x1 = std::max(x1, positionOf(x, i));
    }
    // Three panels side by side, room on the right of the last for the legend.
    const double left = 0.08 + k * 0.27, right = left + 0.18;
    chart->vpor(left, right, 0.12, 0.86);
    frame(*chart, x0, x1, lo, hi, labelOf(x), std::string(kNames[k]) + " [-]", kNames[k]);
    drawSeries(*chart, series);
    if (k == 2) legend(*chart, series);
  }
  chart->vpor(0.07, 0.7, 0.12, 0.86);
  const std::string title =
      (meta.title.empty() ? std::string() : meta.title + ": ") + "the figures against " + x.name;
  chart->col0(1);
  chart->mtex("t", 3.5, 0.5, 0.5, literal(title).c_str());
  chart.close();
}

void breakthroughChart(const std::string& path, const char* device, const ScratchDir& scratch,
                       const StudyMeta& meta,
                       const std::map<int64_t, const StoredCase*>& byNumber) {
  std::vector<Series> series;
  for (int64_t number : breakthroughCases(meta.axes)) {
    const auto it = byNumber.find(number);
    // A run that did not complete has no curve worth reading.
    if (it == byNumber.end() || it->second->row.curve.empty() || !it->second->row.figures) {
      continue;
    }
    const tssim::Case c = tssim::readCase(it->second->entry.tsDat).values;
    Series s;
    s.label =
        literal(meta.axes.empty()
                    ? "case " + std::to_string(number)
                    : meta.axes[0].name + " " +
                          meta.axes[0].texts[static_cast<size_t>(it->second->entry.levels[0])]);
    for (const CurvePoint& p : it->second->row.curve) {
      // Back from theta to degrees: T = T0 + theta (Tin - T0).
      s.add(p.time, static_cast<double>(c.initialTemp) +
                        static_cast<double>(p.theta) * (static_cast<double>(c.inletTemp) -
                                                        static_cast<double>(c.initialTemp)));
    }
    series.push_back(std::move(s));
  }
  const auto [lo, hi] = valueRange(series);
  Chart chart(path, device, scratch);
  chart->adv(0);
  chart->vpor(0.1, 0.76, 0.1, 0.9);
  frame(*chart, 0, 1, lo, hi, "time [turnovers]", "outlet temperature [°C]",
        literal(meta.title.empty() ? "breakthrough" : meta.title + ": breakthrough"));
  // Without markers: a curve holds hundreds of points.
  for (size_t s = 0; s < series.size(); ++s) {
    chart->col0(kFirstLineColour + static_cast<int>(s % kLineColours));
    chart->width(2);
    chart->line(static_cast<PLINT>(series[s].x.size()), series[s].x.data(), series[s].y.data());
  }
  chart->width(1);
  legend(*chart, series);
  chart.close();
}

}  // namespace

int64_t caseNumberOf(const std::vector<Axis>& axes, const std::vector<int>& levels) {
  int64_t number = 0;
  for (size_t i = 0; i < axes.size(); ++i) {
    number = number * static_cast<int64_t>(axes[i].texts.size()) + levels[i];
  }
  return number + 1;
}

std::set<int64_t> breakthroughCases(const std::vector<Axis>& axes) {
  if (axes.empty()) return {1};
  std::set<int64_t> out;
  for (int level : spread(static_cast<int>(axes[0].texts.size()), kMaxCurves)) {
    std::vector<int> levels(axes.size(), 0);
    levels[0] = level;
    out.insert(caseNumberOf(axes, levels));
  }
  return out;
}

void writeCharts(const std::string& dir, const StudyMeta& meta,
                 const std::vector<StoredCase>& cases) {
  const std::filesystem::path charts = std::filesystem::path(dir) / "charts";
  std::error_code ec;
  std::filesystem::create_directories(charts, ec);
  if (ec) throw std::runtime_error(charts.string() + ": " + ec.message());
  std::map<int64_t, const StoredCase*> byNumber;
  for (const StoredCase& c : cases) byNumber[c.entry.number] = &c;
  const ScratchDir scratch(charts);
  for (const auto& [extension, device] : {std::pair{".png", "pngcairo"}, {".svg", "svgcairo"}}) {
    for (size_t a = 0; a < meta.axes.size(); ++a) {
      figuresChart((charts / ("figures-" + meta.axes[a].name + extension)).string(), device,
                   scratch, meta, byNumber, a);
    }
    breakthroughChart((charts / (std::string("breakthrough") + extension)).string(), device,
                      scratch, meta, byNumber);
  }
}

}  // namespace sweep

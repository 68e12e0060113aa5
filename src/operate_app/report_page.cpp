#include "operate_app/report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "operate_app/outputs.h"
#include "support/text.h"

namespace operate_app {
namespace {

constexpr size_t kPagePeriods = 500;  // on the page; periods.csv holds every one
constexpr double kWidth = 900, kHeight = 260, kLeft = 60, kRight = 20, kTop = 20, kBottom = 40;

std::string fixed(double v, int digits = 2) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

struct Line {
  std::string name, colour;
  std::vector<double> y;
};

// A line chart of `lines` over `x`, its axes' ends labelled.
std::string lineChart(const std::string& label, const std::vector<double>& x,
                      const std::vector<Line>& lines) {
  double lo = INFINITY, hi = -INFINITY;
  for (const Line& l : lines) {
    for (double v : l.y) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  if (!(hi > lo)) {
    lo -= 0.5;
    hi += 0.5;
  }
  const double x0 = x.front(), x1 = x.back() > x.front() ? x.back() : x.front() + 1;
  const auto px = [&](double v) {
    return kLeft + (v - x0) / (x1 - x0) * (kWidth - kLeft - kRight);
  };
  const auto py = [&](double v) {
    return kTop + (hi - v) / (hi - lo) * (kHeight - kTop - kBottom);
  };
  std::string svg = "<svg viewBox=\"0 0 " + fixed(kWidth, 0) + " " + fixed(kHeight, 0) +
                    "\" role=\"img\" aria-label=\"" + tssim::support::escapeHtml(label) + "\">";
  svg += "<rect x=\"" + fixed(kLeft) + "\" y=\"" + fixed(kTop) + "\" width=\"" +
         fixed(kWidth - kLeft - kRight) + "\" height=\"" + fixed(kHeight - kTop - kBottom) +
         "\" fill=\"none\" stroke=\"#999\"/>";
  svg += "<text x=\"4\" y=\"" + fixed(kTop + 4) + "\">" + fixed(hi) + "</text>";
  svg += "<text x=\"4\" y=\"" + fixed(kHeight - kBottom) + "\">" + fixed(lo) + "</text>";
  svg += "<text x=\"" + fixed(kLeft) + "\" y=\"" + fixed(kHeight - 22) + "\">" + fixed(x0) +
         " h</text>";
  svg += "<text x=\"" + fixed(kWidth - kRight) + "\" y=\"" + fixed(kHeight - 22) +
         "\" text-anchor=\"end\">" + fixed(x1) + " h</text>";
  double legend = kLeft;
  for (const Line& l : lines) {
    std::string points;
    for (size_t i = 0; i < x.size() && i < l.y.size(); ++i) {
      points += fixed(px(x[i]), 1) + "," + fixed(py(l.y[i]), 1) + " ";
    }
    svg += "<polyline fill=\"none\" stroke=\"" + l.colour + "\" stroke-width=\"1.5\" points=\"" +
           points + "\"/>";
    svg += "<text x=\"" + fixed(legend) + "\" y=\"" + fixed(kHeight - 4) + "\" fill=\"" + l.colour +
           "\">" + tssim::support::escapeHtml(l.name) + "</text>";
    legend += 170;
  }
  return svg + "</svg>";
}

// Blue (cold) to red (warm) through white.
std::string colourOf(double share) {
  share = std::clamp(share, 0.0, 1.0);
  const int r = static_cast<int>(share < 0.5 ? 255 * share * 2 : 255);
  const int b = static_cast<int>(share > 0.5 ? 255 * (1 - share) * 2 : 255);
  const int g = static_cast<int>(255 * (1 - std::fabs(share - 0.5) * 2));
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
  return text;
}

std::string heatMap(const tssim::Operation& op, const std::vector<tssim::OperationSample>& s) {
  constexpr int kRows = 50;
  const int n = op.tank.nodes;
  const int rows = std::min(n, kRows);
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& sample : s) {
    for (double t : sample.profile) {
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
  }
  if (!(hi > lo)) hi = lo + 1;
  const double w = (kWidth - kLeft - kRight) / static_cast<double>(s.size());
  const double h = (kHeight - kTop - kBottom) / rows;
  std::string svg = "<svg viewBox=\"0 0 " + fixed(kWidth, 0) + " " + fixed(kHeight, 0) +
                    "\" role=\"img\" aria-label=\"the tank's temperature over time and height\">";
  for (size_t i = 0; i < s.size(); ++i) {
    for (int row = 0; row < rows; ++row) {
      // The mean of the cells the row stands for.
      const int first = row * n / rows, last = (row + 1) * n / rows;
      double sum = 0;
      for (int j = first; j < last; ++j) sum += s[i].profile[static_cast<size_t>(j)];
      const double t = sum / (last - first);
      svg += "<rect x=\"" + fixed(kLeft + static_cast<double>(i) * w, 1) + "\" y=\"" +
             fixed(kTop + row * h, 1) + "\" width=\"" + fixed(w + 0.3, 2) + "\" height=\"" +
             fixed(h + 0.3, 2) + "\" fill=\"" + colourOf((t - lo) / (hi - lo)) + "\"/>";
    }
  }
  svg += "<text x=\"4\" y=\"" + fixed(kTop + 4) + "\">top</text>";
  svg += "<text x=\"4\" y=\"" + fixed(kHeight - kBottom) + "\">bottom</text>";
  svg += "<text x=\"" + fixed(kLeft) + "\" y=\"" + fixed(kHeight - 22) + "\">" +
         fixed(s.front().timeH) + " h</text>";
  svg += "<text x=\"" + fixed(kWidth - kRight) + "\" y=\"" + fixed(kHeight - 22) +
         "\" text-anchor=\"end\">" + fixed(s.back().timeH) + " h</text>";
  svg += "<text x=\"" + fixed(kLeft) + "\" y=\"" + fixed(kHeight - 4) + "\">" + fixed(lo) +
         " °C (blue) to " + fixed(hi) + " °C (red)</text>";
  return svg + "</svg>";
}

}  // namespace

std::string reportPage(const std::string& title, const tssim::Operation& op,
                       const std::vector<tssim::OperationSample>& samples,
                       const tssim::OperationResult& r) {
  std::string page =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'\"><title>" +
      tssim::support::escapeHtml(title.empty() ? "tssim-operate" : title) +
      "</title><style>body{font-family:sans-serif;margin:1em 2em;max-width:960px}"
      "svg{width:100%;height:auto;font-size:13px}table{border-collapse:collapse}"
      "td,th{border:1px solid #ccc;padding:2px 6px;text-align:right}</style></head><body>";
  page +=
      "<h1>" + tssim::support::escapeHtml(title.empty() ? "A tank in operation" : title) + "</h1>";
  const tssim::OperationLedger& l = r.ledger;
  page += "<p id=\"ledger\">In " + fixed(l.energyInKWh, 1) + " kWh, out " +
          fixed(l.energyOutKWh, 1) + " kWh, lost " + fixed(l.lossKWh, 2) + " kWh, held " +
          (l.contentChangeKWh >= 0 ? "more by " : "less by ") +
          fixed(std::fabs(l.contentChangeKWh), 1) + " kWh; residual " + shortest(l.residualKWh()) +
          " kWh over " + std::to_string(l.steps) + " steps (" + std::to_string(l.shortenedSteps) +
          " shortened for stability). Heat is counted from the "
          "ambient " +
          fixed(op.tank.ambientTemp, 1) + " °C.</p>";
  if (!samples.empty()) {
    std::vector<double> x, outlet, mean, top, bottom, energy;
    for (const auto& s : samples) {
      x.push_back(s.timeH);
      outlet.push_back(s.outletTemp);
      mean.push_back(s.meanTemp);
      top.push_back(s.topTemp);
      bottom.push_back(s.bottomTemp);
      energy.push_back(s.energyKWh);
    }
    page += "<h2>Temperatures</h2>" + lineChart("temperatures over time", x,
                                                {{"outlet °C", "#d62728", outlet},
                                                 {"mean °C", "#1f77b4", mean},
                                                 {"top °C", "#ff7f0e", top},
                                                 {"bottom °C", "#2ca02c", bottom}});
    page +=
        "<h2>Energy held</h2>" +
        lineChart("energy over time", x, {{"energy above the ambient, kWh", "#9467bd", energy}});
    page += "<h2>The tank over time</h2>" + heatMap(op, samples);
  }
  page +=
      "<h2>Periods</h2><table id=\"periods\"><tr><th>start h</th><th>end h</th><th>direction</th>"
      "<th>in kWh</th><th>out kWh</th><th>loss kWh</th><th>figure of merit</th>"
      "<th>limit h</th><th>Qs</th><th>Etas</th></tr>";
  const auto cell = [](const std::optional<double>& v, int digits) {
    return "<td>" + (v ? fixed(*v, digits) : std::string()) + "</td>";
  };
  // The first periods only: a schedule that reverses every row has as many
  // periods as rows, and periods.csv holds them all.
  const size_t shown = std::min(r.periods.size(), kPagePeriods);
  for (size_t i = 0; i < shown; ++i) {
    const tssim::OperationPeriod& p = r.periods[i];
    page += "<tr><td>" + fixed(p.startH) + "</td><td>" + fixed(p.endH) + "</td><td>" +
            (p.direction > 0   ? "down"
             : p.direction < 0 ? "up"
                               : "standing") +
            "</td><td>" + fixed(p.energyInKWh, 1) + "</td><td>" + fixed(p.energyOutKWh, 1) +
            "</td><td>" + fixed(p.lossKWh, 2) + "</td>" + cell(p.figureOfMerit, 3) +
            cell(p.limitH, 2) + cell(p.qs, 3) + cell(p.etas, 3) + "</tr>";
  }
  page += "</table>";
  if (shown < r.periods.size()) {
    page += "<p id=\"periods-note\">The first " + std::to_string(shown) + " of " +
            std::to_string(r.periods.size()) + " periods; periods.csv holds them all.</p>";
  }
  page += "</body></html>\n";
  return page;
}

}  // namespace operate_app

#include <cmath>
#include <cstdio>
#include <string>

#include "check/report_output.h"
#include "support/format.h"

namespace check {
namespace {

enum class Tone { kGood, kWarn, kBad, kPlain };

using tssim::support::format;

// The columns a UTF-8 text takes: one per character (every character this
// report uses is narrow).
size_t columns(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// A number that rounds to zero is shown as 0, never as -0 or -0.000000.
std::string withoutNegativeZeros(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '(')) {
      size_t j = i + 1;
      bool digits = false, allZero = true;
      while (j < text.size() &&
             (text[j] == '0' || text[j] == '.' || (text[j] >= '1' && text[j] <= '9'))) {
        digits = digits || text[j] != '.';
        allZero = allZero && (text[j] == '0' || text[j] == '.');
        ++j;
      }
      const bool exponent = j < text.size() && (text[j] == 'e' || text[j] == 'E');
      if (digits && allZero && !exponent) continue;  // drop the sign
    }
    out.push_back(text[i]);
  }
  return out;
}

class Writer {
 public:
  explicit Writer(bool colour) : colour_(colour) {}

  // A section's heading: its verdict word in a fixed column, then its title.
  void heading(const std::string& verdict, Tone tone, const std::string& title) {
    static const char* const kColours[] = {"\033[1;32m", "\033[1;33m", "\033[1;31m", "\033[1m"};
    out_ += "\n";
    const std::string word = format("%-13s", verdict.c_str());
    if (colour_) {
      out_ += kColours[static_cast<int>(tone)] + word + "\033[0m";
    } else {
      out_ += word;
    }
    out_ += "  " + title + "\n";
  }
  // An aligned line: a label of 30 columns and its value.
  void row(const std::string& label, const std::string& value) {
    out_ += "  " + label + std::string(30 - std::min<size_t>(30, columns(label)), ' ') + " " +
            withoutNegativeZeros(value) + "\n";
  }
  void line(const std::string& text) { out_ += "  " + text + "\n"; }
  std::string text() const { return out_; }

 private:
  bool colour_;
  std::string out_;
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '_') c = ' ';
  }
  return out;
}

std::string shortest(float v) {
  return tssim::shortestText(v);
}

const char* modelName(tssim::Model m) {
  return m == tssim::Model::kSeed ? "seed" : "conserving";
}

// "the seed's model", "the conserving model".
std::string modelWords(tssim::Model m) {
  return m == tssim::Model::kSeed ? "the seed's model" : "the conserving model";
}

void caseSection(Writer& w, const CheckReport& r, const ModelView& lead) {
  const tssim::Case& c = r.input;
  w.row("inlet", c.inletShape == 0 ? "circular pipe, d = " + shortest(c.inletSize) + " m"
                                   : "weir or slot, height " + shortest(c.inletSize) +
                                         " m, width " + shortest(c.weirWidth) + " m");
  w.row("grid", format("N = %d nodes, S = %ld steps", c.nodeCount, static_cast<long>(c.stepCount)));
  w.row("temperatures", "T0 " + shortest(c.initialTemp) + " °C, Tin " + shortest(c.inletTemp) +
                            " °C, supply limit " + shortest(c.supplyLimitTemp) + " °C");
  w.row("tank", shortest(c.tankVolume) + " m³, H = " + shortest(c.waterDepth) + " m, " +
                    shortest(c.flowRate) + " m³/h, diffusivity " + shortest(c.diffusivity) +
                    " m²/h");
  if (r.derived) {
    w.row("derived", format("Ar %f  K %f  L %f  Tlimit %f", static_cast<double>(r.derived->Ar),
                            static_cast<double>(r.derived->K), static_cast<double>(r.derived->L),
                            static_cast<double>(r.derived->Tlimit)));
  }
  w.row("model", std::string(modelName(lead.model)) + " (leading); " +
                     modelWords(otherModelOf(lead.model)) + " stands beside it below");
  if (lead.figures) {
    w.row("figures",
          format("Qs %5.3f  Etas %5.3f  Eta1 %5.3f", static_cast<double>(lead.figures->Qs),
                 static_cast<double>(lead.figures->Etas),
                 static_cast<double>(lead.figures->Eta1)));
  } else if (!lead.reason.empty()) {
    w.row("figures", "none: the " + std::string(modelName(lead.model)) + " model's run " +
                         (lead.reason == "diverged" ? "diverged" : "was refused: " + lead.reason));
  }
}

void stabilitySection(Writer& w, const Stability& s, const char* model) {
  const Tone tone = s.verdict == tssim::Verdict::kStable     ? Tone::kGood
                    : s.verdict == tssim::Verdict::kMarginal ? Tone::kWarn
                                              : Tone::kBad;
  w.heading(upper(std::string(tssim::verdictKey(s.verdict))), tone, std::string("stability of the ") + model + " model's update");
  w.row("diffusion number K·Δt/Δz²",
        format("%.6f   (limit 3/16 = %.4f)", s.diffusionNumber, s.diffusionLimit));
  w.row("Courant number L·Δt/Δz", format("%.6f", s.courant));
  w.row("growth per step", format("%.12f", s.growthPerStep));
  w.row("growth over the run", format("10^%.4g", s.growthOverRunLog10));
}

void boundsSection(Writer& w, const Bounds& b, const char* model) {
  const bool inside = boundsVerdict(b) == "OK";
  w.heading(boundsVerdict(b), inside ? Tone::kGood : Tone::kWarn,
            std::string("bounds of theta over every node and step, the ") + model + " model's");
  w.row("theta", format("from %.6g to %.6g", b.minTheta, b.maxTheta));
  w.row("outside [0, 1] by", format("%.6g%s", b.overshoot,
                                    inside ? ""
                                           : "   (a numerical artefact: the true "
                                             "solution stays inside)"));
}

// A heat balance's rows: what came in, left and is held, the residual, and
// where the seed's comes from.
void energyRows(Writer& w, const HeatBalance& e, tssim::Model model, const std::string& in = "") {
  const double share = e.residual / e.inflow;
  const bool ok = energyVerdict(e) == "OK";
  const bool seed = model == tssim::Model::kSeed;
  w.row(in + (seed ? "inflow" : "inflow (S·Δt)"), format("%.6f", e.inflow));
  w.row(in + "outflow", format("%.6f", e.outflow));
  w.row(in + (seed ? "held at the end (Eta1)" : "held at the end (mean θ)"), format("%.6f", e.held));
  w.row(in + "residual", format(std::fabs(e.residual) >= 5e-7 ? "%+.6f   (%+.2f %% of the inflow%s)"
                                                         : "%+.1e   (%+.2f %% of the inflow%s)",
                           e.residual, share * 100, ok ? "" : ", more than 1 %"));
  if (!e.terms) return;
  // Where it comes from, largest first in the reader's eye: each term
  // summed over the run.
  const tssim::HeatLedger& t = *e.terms;
  w.line("where the residual comes from:");
  const std::pair<const char*, double> terms[] = {
      {"zone into column, uncharged", t.topDiffusion},
      {"top face: received - given", t.topAdvection},
      {"diffusion in at the bottom", t.bottomDiffusion},
      {"outflow as theta(N) dt", t.outflow},
      {"zone mean over nodes 2..m", t.zoneMean},
      {"Adams-Bashforth weights", t.adamsBashforth},
      {"terms rounded to float", t.floatTerms},
      {"steps: S dt - 1", t.stepCount},
      {"Eta1 in single precision", t.singlePrecision},
  };
  for (const auto& [label, value] : terms) {
    // A term too small for six places is shown in its own digits, never as
    // a signed zero.
    w.row(std::string("  ") + label, std::fabs(value) >= 5e-7
                                         ? format("%+.6f   (%+.2f %%)", value, value * 100)
                                         : format("%+.1e", value));
  }
}

void designRows(Writer& w, const tssim::DesignFigures& d) {
  w.row("usable energy", d.usableEnergyKWh
                             ? format("%.1f kWh", *d.usableEnergyKWh)
                             : std::string("none: the outflow never passed the limit"));
  if (d.timeToLimitH) w.row("time to the supply limit", format("%.2f h", *d.timeToLimitH));
  if (d.outletAtTurnoverC) {
    w.row("outlet after one turnover", format("%.2f °C", *d.outletAtTurnoverC));
  }
}

void energySection(Writer& w, const HeatBalance& e, tssim::Model model) {
  const bool ok = energyVerdict(e) == "OK";
  w.heading(energyVerdict(e), ok ? Tone::kGood : Tone::kWarn,
            "heat balance of " + modelWords(model) + " over the turnover");
  energyRows(w, e, model);
}

// The other model beside the leading one, under its name: its figures, its
// design figures, its stability, bounds and heat balance, each with its
// verdict.
void otherModelSection(Writer& w, const ModelView& m) {
  const std::string name = modelName(m.model);
  w.heading(upper(name), Tone::kPlain,
            modelWords(m.model) + " beside it" +
                (m.model == tssim::Model::kSeed ? " (tssim's own)" : " (the heat-conserving one)"));
  if (!m.figures) {
    w.row("run", m.reason.empty() ? "did not complete" : "refused: " + m.reason);
  } else {
    w.row("figures",
          format("Qs %5.3f  Etas %5.3f  Eta1 %5.3f", static_cast<double>(m.figures->Qs),
                 static_cast<double>(m.figures->Etas), static_cast<double>(m.figures->Eta1)));
  }
  if (m.design) designRows(w, *m.design);
  if (m.stability) {
    w.row("stability", format("%s   (growth per step %.12f, over the run 10^%.4g)",
                              std::string(tssim::verdictKey(m.stability->verdict)).c_str(),
                              m.stability->growthPerStep, m.stability->growthOverRunLog10));
  }
  if (m.bounds) {
    w.row("bounds", format("%s   (theta from %.6g to %.6g)", boundsVerdict(*m.bounds).c_str(),
                           m.bounds->minTheta, m.bounds->maxTheta));
  }
  if (m.energy) {
    w.row("heat balance", energyVerdict(*m.energy) + " for " + modelWords(m.model) + ":");
    energyRows(w, *m.energy, m.model, "  ");
  }
}

// How far the two models' figures are apart, with a verdict of its own.
void differenceSection(Writer& w, const ModelComparison& m, double tolerance) {
  const Tone tone = m.verdict == "OK" ? Tone::kGood : Tone::kWarn;
  w.heading(m.verdict, tone, "the two models' figures apart");
  if (!m.difference) {
    w.line("not both models completed: nothing to compare");
    return;
  }
  const auto& d = *m.difference;
  w.row("seed less conserving", format("Qs %+.4f  Etas %+.4f  Eta1 %+.4f", d[0], d[1], d[2]));
  w.row("Etas apart by",
        format("%.2f %% of the conserving model's   (tolerance %.2f %%)", *m.etasShare * 100,
               tolerance * 100));
}

std::string optionalNumber(const std::optional<double>& v, const char* fmt) {
  return v && std::isfinite(*v) ? format(fmt, *v) : std::string("-");
}

// A figure in ten columns, however far a wild run took it.
std::string figureText(float v) {
  const double d = static_cast<double>(v);
  return format(std::fabs(d) < 1e3 ? "%.6f" : "%.3e", d);
}

void convergenceSection(Writer& w, const Convergence& c, const char* model) {
  const CelikEstimate& etas = c.quantities[1].celik;
  const Tone tone = etas.condition == "monotonic" ? Tone::kGood : Tone::kWarn;
  w.heading(upper(etas.condition), tone,
            std::string("grid convergence of the ") + model + " model (Celik et al. 2008)");
  w.line(format("%6s %12s %8s %10s %10s %10s", "N", "S", "status", "Qs", "Etas", "Eta1"));
  for (const GridRun& g : c.grids) {
    if (g.figures) {
      w.line(format("%6d %12ld %8d %10s %10s %10s", g.nodes, static_cast<long>(g.steps), g.status,
                    figureText(g.figures->Qs).c_str(), figureText(g.figures->Etas).c_str(),
                    figureText(g.figures->Eta1).c_str()));
    } else {
      w.line(format("%6d %12ld %8d   %s", g.nodes, static_cast<long>(g.steps), g.status,
                    g.reason.c_str()));
    }
  }
  w.line("");
  w.line(format("%-6s %-13s %8s %13s %10s %14s", "", "condition", "order", "extrapolated",
                "GCI fine", "error at case"));
  for (const QuantityEstimate& q : c.quantities) {
    w.line(format(
        "%-6s %-13s %8s %13s %10s %14s", q.name, std::string(q.celik.condition).c_str(),
        optionalNumber(q.celik.order, "%.3f").c_str(),
        optionalNumber(q.celik.extrapolated, "%.6f").c_str(),
        optionalNumber(q.celik.gciFine ? std::optional(*q.celik.gciFine * 100) : std::nullopt,
                       "%.3f %%")
            .c_str(),
        optionalNumber(q.errorAtCase ? std::optional(*q.errorAtCase * 100) : std::nullopt,
                       "%.3f %%")
            .c_str()));
  }
}

void recommendationSection(Writer& w, const Recommendation& r, double tolerance,
                           const char* model) {
  if (r.nodes) {
    w.heading(
        "USE", Tone::kPlain,
        format("N = %d, S = %ld with the %s model", *r.nodes, static_cast<long>(*r.steps), model));
    if (r.estimatedError) {
      w.line(format("estimated error in Etas %.3f %%, within the tolerance of %.3g %%",
                    *r.estimatedError * 100, tolerance * 100));
    }
    if (!r.reason.empty()) w.line(r.reason);
  } else {
    w.heading("NONE", Tone::kWarn, "no recommended grid");
    w.line(r.reason);
  }
}

}  // namespace

void readingSection(Writer& w, const CheckReport& r, const std::string& source) {
  const bool clean = r.notes.empty() && r.lengthNote.empty();
  w.heading(clean ? "OK" : "WARNING", clean ? Tone::kGood : Tone::kWarn,
            "reading " + source +
                (clean                ? ": every value as the file writes it"
                 : r.notes.empty() ? ": a length no tank has"
                                   : ": the file says something else than what is run"));
  for (const tssim::ReadingNote& n : r.notes) {
    w.line(format("%d:%d: ", n.line, n.column) + n.message());
  }
  if (!r.lengthNote.empty()) w.line(r.lengthNote);
}

std::string textReport(const CheckReport& r, const std::string& source, bool colour) {
  Writer w(colour);
  // A file that cannot be read has no case to show: its refusal alone.
  if (r.reason == "case_file_unreadable") {
    w.heading("REFUSED", Tone::kBad, source);
    w.row("run", format("refused: %s (status %d)", r.reason.c_str(), r.status));
    w.row("", r.message);
    return w.text();
  }
  readingSection(w, r, source);
  // The leading model's figures, stability, bounds and heat balance carry
  // the case's verdicts; the other model's stand beside them, under its
  // name, and how far their figures are apart has a verdict of its own.
  const ModelView lead = viewOf(r, r.leading);
  const ModelView other = viewOf(r, otherModelOf(r.leading));
  const char* leading = modelName(lead.model);
  w.heading(r.checked ? "CASE" : "REFUSED", r.checked ? Tone::kPlain : Tone::kBad, source);
  caseSection(w, r, lead);
  if (lead.design) designRows(w, *lead.design);
  if (!r.reason.empty()) {
    w.row(r.checked ? "tssim (the seed's model)" : "run",
          format("refused: %s (status %d)", r.reason.c_str(), r.status));
    w.row("", r.message);
  }
  if (r.nodesForZone) {
    w.row("fix", format("N = %d nodes or more give the seed's zone two cells at step 1",
                        *r.nodesForZone));
  }
  if (lead.stability) stabilitySection(w, *lead.stability, leading);
  if (r.checked && lead.stability && lead.stability->verdict != tssim::Verdict::kStable) {
    w.row("smallest stable S at this N",
          r.stableSteps ? format("%lld steps", static_cast<long long>(*r.stableSteps))
                        : std::string("none: the update grows whatever the step"));
  }
  if (lead.bounds) boundsSection(w, *lead.bounds, leading);
  if (lead.energy) energySection(w, *lead.energy, lead.model);
  if (r.checked) otherModelSection(w, other);
  if (r.conserving && r.checked) differenceSection(w, *r.conserving, r.tolerance);
  if (r.convergence) convergenceSection(w, *r.convergence, leading);
  if (r.recommendation) recommendationSection(w, *r.recommendation, r.tolerance, leading);
  if (r.otherConvergence) convergenceSection(w, *r.otherConvergence, modelName(other.model));
  if (r.otherRecommendation) {
    recommendationSection(w, *r.otherRecommendation, r.tolerance, modelName(other.model));
  }
  return w.text();
}

}  // namespace check

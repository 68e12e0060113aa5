#include <cmath>
#include <nlohmann/json.hpp>

#include "check/report_output.h"

namespace check {
namespace {

using Json = nlohmann::ordered_json;

// A float of the model as the shortest decimal that reads back as it: the
// double nearest that decimal prints as the same decimal.
Json floatNumber(float v) {
  // Widening 0.1f directly would print 0.10000000149011612; going through its shortest text gives
  // 0.1.
  return std::stod(tssim::shortestText(v));
}

// Sets `key` only for a finite value.
void put(Json& j, const char* key, double v) {
  // The library would write a NaN or infinity as null; here the key is missing instead, so a
  // consumer has to test for its presence.
  if (std::isfinite(v)) j[key] = v + 0.0;  // -0 + 0 is +0: no signed zero in the JSON
}
void put(Json& j, const char* key, const std::optional<double>& v) {
  if (v) put(j, key, *v);
}

Json caseJson(const tssim::Case& c) {
  Json j = Json::object();
  for (int i = 0; i < tssim::kCaseFieldCount; ++i) {
    const std::string name(tssim::caseFields()[static_cast<size_t>(i)].name);
    // The first three fields are written as integers, the others as single-precision values.
    if (i < 3) {
      j[name] = static_cast<long>(tssim::caseFieldValue(c, i));
    } else {
      // A pipe's weir width is not read, so it may be beyond single
      // precision: JSON has no infinity, and the text says what it is.
      const auto v = static_cast<float>(tssim::caseFieldValue(c, i));
      // This key is therefore a number for a finite value and a string otherwise.
      j[name] = std::isfinite(v) ? floatNumber(v) : Json(tssim::shortestText(v));
    }
  }
  return j;
}

Json figuresJson(const tssim::Figures& f) {
  return {{"Qs", floatNumber(f.Qs)}, {"Etas", floatNumber(f.Etas)}, {"Eta1", floatNumber(f.Eta1)}};
}

// The verdict is written even when put drops a number: a NaN overshoot has no key, yet the verdict
// reads OVERSHOOT.
Json boundsJson(const Bounds& b) {
  Json j = Json::object();
  put(j, "min_theta", b.minTheta);
  put(j, "max_theta", b.maxTheta);
  put(j, "overshoot", b.overshoot);
  j["verdict"] = boundsVerdict(b);
  return j;
}

// Serves both models; for the seed, jsonReport afterwards replaces held.
Json energyJson(const HeatBalance& e) {
  Json j = Json::object();
  put(j, "inflow", e.inflow);
  put(j, "outflow", e.outflow);
  put(j, "held", e.held);
  put(j, "residual", e.residual);
  j["verdict"] = energyVerdict(e);
  return j;
}

Json convergenceJson(const Convergence& c) {
  Json grids = Json::array();
  for (const GridRun& g : c.grids) {
    Json j = {{"nodes", g.nodes}, {"steps", g.steps}, {"status", g.status}, {"reason", g.reason}};
    // update merges the figures into the grid's own object, beside nodes and steps; a failed grid
    // has only its status and reason.
    if (g.figures) j.update(figuresJson(*g.figures));
    grids.push_back(j);
  }
  Json quantities = Json::object();
  for (const QuantityEstimate& q : c.quantities) {
    Json j = Json::object();
    put(j, "order", q.celik.order);
    put(j, "extrapolated", q.celik.extrapolated);
    put(j, "gci_fine", q.celik.gciFine);
    put(j, "error_at_case", q.errorAtCase);
    // Written for every quantity, as it tells why order and extrapolated may be absent.
    j["condition"] = q.celik.condition;
    quantities[q.name] = j;
  }
  return {{"grids", grids}, {"quantities", quantities}};
}

Json stabilityJson(const Stability& st) {
  Json s = Json::object();
  put(s, "diffusion_number", st.diffusionNumber);
  put(s, "diffusion_limit", st.diffusionLimit);
  put(s, "courant", st.courant);
  put(s, "growth_per_step", st.growthPerStep);
  put(s, "growth_over_run_log10", st.growthOverRunLog10);
  s["verdict"] = tssim::verdictKey(st.verdict);
  return s;
}

Json designJson(const tssim::DesignFigures& d) {
  Json j = Json::object();
  put(j, "usable_energy_kWh", d.usableEnergyKWh);
  put(j, "time_to_limit_h", d.timeToLimitH);
  put(j, "outlet_end_C", d.outletAtTurnoverC);
  return j;
}

Json recommendationJson(const Recommendation& r, double tolerance) {
  Json rec = Json::object();
  rec["model"] = std::string(tssim::modelKey(r.model));
  if (r.nodes) {
    rec["nodes"] = *r.nodes;
    rec["steps"] = *r.steps;
    put(rec, "estimated_error", r.estimatedError);
  }
  if (!r.reason.empty()) rec["reason"] = r.reason;
  rec["tolerance"] = tolerance;
  return rec;
}

Json energyWithTerms(const HeatBalance& e, tssim::Model model) {
  Json j = energyJson(e);
  if (model == tssim::Model::kSeed) j["held"] = floatNumber(static_cast<float>(e.held));  // Eta1
  if (const auto& t = e.terms) {
    Json terms = Json::object();
    put(terms, "top_diffusion", t->topDiffusion);
    put(terms, "top_advection", t->topAdvection);
    put(terms, "bottom_diffusion", t->bottomDiffusion);
    put(terms, "outflow", t->outflow);
    put(terms, "zone_mean", t->zoneMean);
    put(terms, "adams_bashforth", t->adamsBashforth);
    put(terms, "float_terms", t->floatTerms);
    put(terms, "step_count", t->stepCount);
    put(terms, "single_precision", t->singlePrecision);
    j["terms"] = terms;
  }
  return j;
}

// A model's sections, each naming the model: into `j` at its top level for
// the leading model, into an object of its own for the other.
void putModelSections(Json& j, const ModelView& m) {
  const Json name = std::string(tssim::modelKey(m.model));
  const auto named = [&](Json section) {
    Json out = {{"model", name}};
    out.update(section);
    return out;
  };
  if (m.figures) j["figures"] = named(figuresJson(*m.figures));
  if (m.stability) j["stability"] = named(stabilityJson(*m.stability));
  if (m.design) j["design"] = named(designJson(*m.design));
  if (m.bounds) j["bounds"] = named(boundsJson(*m.bounds));
  if (m.energy) j["energy"] = named(energyWithTerms(*m.energy, m.model));
}

}  // namespace

std::string jsonReport(const CheckReport& r) {
  Json j = Json::object();
  Json notes = Json::array();
  for (const tssim::ReadingNote& n : r.notes) {
    const std::string field =
        n.field >= 0 ? std::string(tssim::caseFields()[static_cast<size_t>(n.field)].name) : "";
    notes.push_back({{"field", field},
                     {"line", n.line},
                     {"column", n.column},
                     {"text", n.text},
                     {"message", n.message()}});
  }
  j["reading"] = {{"verdict", r.notes.empty() && r.lengthNote.empty() ? "OK" : "WARNING"},
                  {"notes", notes}};
  if (!r.lengthNote.empty()) j["reading"]["length_note"] = r.lengthNote;
  j["case"] = caseJson(r.input);
  j["status"] = r.status;
  j["reason"] = r.reason;
  if (r.derived) {
    j["derived"] = {{"Ar", floatNumber(r.derived->Ar)},
                    {"K", floatNumber(r.derived->K)},
                    {"L", floatNumber(r.derived->L)},
                    {"Tlimit", floatNumber(r.derived->Tlimit)}};
  }
  // The leading model's sections at the top, each with its "model"; the
  // other's under other_model.
  j["leading_model"] = std::string(tssim::modelKey(r.leading));
  const ModelView lead = viewOf(r, r.leading);
  const ModelView otherView = viewOf(r, otherModelOf(r.leading));
  putModelSections(j, lead);
  if (r.checked) {
    Json other = {{"model", std::string(tssim::modelKey(otherView.model))},
                  {"status", otherView.status},
                  {"reason", otherView.reason}};
    putModelSections(other, otherView);
    if (r.otherConvergence) other["convergence"] = convergenceJson(*r.otherConvergence);
    if (r.otherRecommendation) {
      other["recommendation"] = recommendationJson(*r.otherRecommendation, r.tolerance);
    }
    j["other_model"] = other;
  }
  // The conserving model's own object, as before the other model stood
  // beside the leading one: kept for one version, for the scripts that read it.
  if (r.conserving) {
    const ModelComparison& m = *r.conserving;
    Json k = {{"status", m.status}, {"reason", m.reason}};
    if (m.figures) k["figures"] = figuresJson(*m.figures);
    if (m.bounds) k["bounds"] = boundsJson(*m.bounds);
    if (m.energy) k["energy"] = energyJson(*m.energy);
    if (m.stability) k["stability"] = stabilityJson(*m.stability);
    if (m.design) k["design"] = designJson(*m.design);
    j["conserving"] = k;
    Json d = {{"verdict", m.verdict}, {"tolerance", r.tolerance}};
    if (m.difference) {
      put(d, "Qs", (*m.difference)[0]);
      put(d, "Etas", (*m.difference)[1]);
      put(d, "Eta1", (*m.difference)[2]);
      put(d, "etas_share", m.etasShare);
    }
    j["model_difference"] = d;
  }
  if (r.stableSteps || r.nodesForZone) {
    Json fix = Json::object();
    if (r.stableSteps) fix["stable_steps"] = *r.stableSteps;
    if (r.nodesForZone) fix["nodes_for_zone"] = *r.nodesForZone;
    j["fix"] = fix;
  }
  if (r.convergence) j["convergence"] = convergenceJson(*r.convergence);
  if (r.recommendation) j["recommendation"] = recommendationJson(*r.recommendation, r.tolerance);
  if (r.otherConvergence) j["other_convergence"] = convergenceJson(*r.otherConvergence);
  if (r.otherRecommendation) {
    j["other_recommendation"] = recommendationJson(*r.otherRecommendation, r.tolerance);
  }
  // A case file's bytes that are not UTF-8 (a Latin-1 comment in a note's
  // text) are shown as U+FFFD, as the readable report shows them.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace check

#include "study/operations/operation_case.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "tssim/operate.h"
#include "tssim/plant.h"

namespace sweep::operations {
namespace {

constexpr double kHoursPerDay = 24;
// A ledger closes to rounding: its residual within this share of the
// energy that passed.
constexpr double kLedgerShare = 1e-6;

}  // namespace

std::vector<std::string> figureNames(const OperationStudy& study) {
  std::vector<std::string> out;
  const tssim::CaseOperation base =
      tssim::CaseOperations(study.operationPath()).settings(study.caseText(1));
  if (base.plant) {
    // summary.json's keys, as the base's plant gives them (a cop, a tariff,
    // a hot store change them).
    tssim::PlantSummary summary;
    summary.hot = base.plant->source.supplyTemp > base.plant->designReturnTemp;
    summary.electric = base.plant->source.cop.has_value();
    summary.priced = base.plant->tariff.has_value();
    for (const auto& [name, value] : summary.figures()) out.push_back(name);
  } else {
    out = {"energy_in_kWh", "energy_out_kWh", "loss_kWh", "content_change_kWh"};
  }
  for (const char* name : {"peak_shaved_kW", "mean_figure_of_merit", "min_figure_of_merit",
                           "latest_limit_h", "residual_kWh"}) {
    out.emplace_back(name);
  }
  return out;
}

const std::vector<std::pair<std::string, std::string>>& operationFlags() {
  static const std::vector<std::pair<std::string, std::string>> flags = {
      {"ledger", "the heat ledger did not close: its residual beyond 1e-6 of the energy through"},
      {"shortened", "more than 10 % of the steps were taken shorter for stability"},
      {"nonfinite", "a figure is not a finite number"},
  };
  return flags;
}

bool rankable(const std::string& flags) {
  std::istringstream in(flags);
  for (std::string f; in >> f;) {
    if (f != "shortened") return false;
  }
  return true;
}

std::string withoutCasePlace(const std::string& reason, const std::string& operationPath) {
  const std::string head = operationPath + ":";
  if (reason.rfind(head, 0) != 0) return reason;
  size_t at = head.size();
  for (int field = 0; field < 2; ++field) {
    const size_t digits = at;
    while (at < reason.size() && reason[at] >= '0' && reason[at] <= '9') ++at;
    if (at == digits || at >= reason.size() || reason[at] != ':') return reason;
    ++at;
  }
  return at < reason.size() && reason[at] == ' ' ? reason.substr(at + 1) : reason;
}

std::optional<std::string> CaseReader::refusal(const std::string& caseText) {
  try {
    const tssim::CaseOperation file = read(caseText);
    if (file.plant) {
      // The plant checks itself before its first sample: the run is ended
      // there (a periodic start's spin-up comes first, and is paid).
      struct FirstSample {};
      try {
        const tssim::PlantResult r =
            tssim::runPlant(*file.plant, [](const tssim::PlantSample&) { throw FirstSample{}; });
        return r.operation.refusal;
      } catch (const FirstSample&) {
        return std::nullopt;
      }
    }
    return tssim::refusalOf(file.operation);
  } catch (const std::runtime_error& e) {
    return std::string(e.what());
  }
}

namespace {

void flagRow(OperationRow& row, const tssim::OperationLedger& l) {
  std::vector<std::string> flags;
  const double through =
      std::fabs(l.energyInKWh) + std::fabs(l.energyOutKWh) + std::fabs(l.lossKWh);
  if (std::fabs(l.residualKWh()) > kLedgerShare * through) flags.emplace_back("ledger");
  if (l.steps > 0 &&
      static_cast<double>(l.shortenedSteps) > kShortenedShare * static_cast<double>(l.steps)) {
    flags.emplace_back("shortened");
  }
  bool finite = true;
  for (const auto& v : row.figures) finite = finite && (!v || std::isfinite(*v));
  if (!finite) flags.emplace_back("nonfinite");
  for (const std::string& flag : flags) row.flags += (row.flags.empty() ? "" : " ") + flag;
}

// A plant's row: summary.json's figures, then the demand shaved (the peak
// load less the chiller's peak), the days' figures of merit (over the days
// that reached the limit), the latest clock time of a day's limit, the
// ledger's residual.
OperationRow runPlantCase(const tssim::Plant& plant, const std::atomic<bool>& stop) {
  OperationRow row;
  int64_t samples = 0;
  const tssim::PlantResult r = tssim::runPlant(plant, [&](const tssim::PlantSample&) {
    if ((++samples & 63) == 0 && stop.load(std::memory_order_relaxed)) throw RunStopped{};
  });
  if (stop.load()) throw RunStopped{};
  if (r.operation.refusal) {
    row.status = 2;
    row.reason = *r.operation.refusal;
    return row;
  }
  if (r.operation.failure) {  // a run that went wrong has no figures
    row.status = 1;
    row.reason = *r.operation.failure;
    return row;
  }
  for (const auto& [name, value] : r.summary.figures()) row.figures.emplace_back(value);
  row.names.clear();
  for (const auto& [name, value] : r.summary.figures()) row.names.push_back(name);
  row.figures.emplace_back(r.summary.peakLoadKW - r.summary.peakSourceKW);
  std::optional<double> least, latest;
  double sum = 0;
  int withFigure = 0;
  // The time of day from the run's hours (as periods.csv gives them) and
  // the start's time of day: the building's clock, hours since 1970, would
  // round it at some 1e-11 h.
  const double startOfDay = std::fmod(plant.startClockH, kHoursPerDay);
  for (const tssim::PlantRollup& d : r.days) {
    if (d.limitH) {
      const double clock = std::fmod(startOfDay + *d.limitH, kHoursPerDay);
      latest = latest ? std::max(*latest, clock) : clock;
    }
    if (d.figureOfMerit) {
      least = least ? std::min(*least, *d.figureOfMerit) : *d.figureOfMerit;
      sum += *d.figureOfMerit;
      ++withFigure;
    }
  }
  row.figures.push_back(withFigure > 0 ? std::optional<double>(sum / withFigure) : std::nullopt);
  row.figures.push_back(least);
  row.figures.push_back(latest);
  row.figures.push_back(r.operation.ledger.residualKWh());
  for (const char* name : {"peak_shaved_kW", "mean_figure_of_merit", "min_figure_of_merit",
                           "latest_limit_h", "residual_kWh"}) {
    row.names.emplace_back(name);
  }
  flagRow(row, r.operation.ledger);
  return row;
}

}  // namespace

OperationRow runOperationCase(const std::string& caseText, CaseReader& reader,
                              const std::atomic<bool>& stop) {
  OperationRow row;
  tssim::CaseOperation file;
  try {
    file = reader.read(caseText);
  } catch (const std::runtime_error& e) {
    row.status = 2;
    row.reason = withoutCasePlace(e.what(), reader.operationPath());
    return row;
  }
  if (file.plant) {
    row = runPlantCase(*file.plant, stop);
    // In the study's order, by name: a figure the case has not is empty.
    std::vector<std::optional<double>> ordered;
    for (const std::string& name : reader.names()) {
      const auto at = std::find(row.names.begin(), row.names.end(), name);
      ordered.push_back(at == row.names.end()
                            ? std::nullopt
                            : row.figures[static_cast<size_t>(at - row.names.begin())]);
    }
    row.figures = std::move(ordered);
    row.names.clear();
    return row;
  }
  int64_t samples = 0;
  const tssim::OperationResult r =
      tssim::operate(file.operation, [&](const tssim::OperationSample&) {
        if ((++samples & 63) == 0 && stop.load(std::memory_order_relaxed)) throw RunStopped{};
      });
  if (stop.load()) throw RunStopped{};
  if (r.refusal) {
    row.status = 2;
    row.reason = *r.refusal;
    return row;
  }
  if (r.failure) {  // a run that went wrong has no figures
    row.status = 1;
    row.reason = *r.failure;
    return row;
  }
  const tssim::OperationLedger& l = r.ledger;
  std::vector<std::optional<double>>& f = row.figures;
  f = {l.energyInKWh, l.energyOutKWh, l.lossKWh, l.contentChangeKWh};
  // A schedule has no plant: nothing is shaved.
  f.emplace_back(std::nullopt);
  // The periods that reached the supply limit: the time of day it was
  // passed (time 0 the first midnight), their figures of merit.
  std::optional<double> least, latest;
  double sum = 0;
  int withFigure = 0;
  for (const tssim::OperationPeriod& p : r.periods) {
    if (!p.limitH) continue;
    const double clock = std::fmod(*p.limitH, kHoursPerDay);
    latest = latest ? std::max(*latest, clock) : clock;
    if (p.figureOfMerit) {
      least = least ? std::min(*least, *p.figureOfMerit) : *p.figureOfMerit;
      sum += *p.figureOfMerit;
      ++withFigure;
    }
  }
  f.push_back(withFigure > 0 ? std::optional<double>(sum / withFigure) : std::nullopt);
  f.push_back(least);
  f.push_back(latest);
  f.push_back(l.residualKWh());
  flagRow(row, l);
  return row;
}

}  // namespace sweep::operations

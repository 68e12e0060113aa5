#include "study/study/columns.h"

#include <algorithm>

#include "tssim/case.h"

namespace sweep {

const std::vector<std::string>& resultsColumns() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out{"case"};
    for (const tssim::CaseField& f : tssim::caseFields()) out.emplace_back(f.name);
    for (const char* name : {"status",
                             "reason",
                             "Ar",
                             "K",
                             "L",
                             "Tlimit",
                             "Qs",
                             "Etas",
                             "Eta1",
                             "model",
                             "diffusion_number",
                             "courant",
                             "stability",
                             "limit_reached",
                             "limit_time",
                             "heat_residual",
                             "min_theta",
                             "max_theta",
                             "flags",
                             "label",
                             "usable_energy_kWh",
                             "time_to_limit_h",
                             "outlet_end_C",
                             "case_id"}) {
      out.emplace_back(name);
    }
    return out;
  }();
  return names;
}

size_t columnOf(const std::string& name) {
  const auto& columns = resultsColumns();
  return static_cast<size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
}

}  // namespace sweep

#include "operate_app/operation_file.h"

#include <toml++/toml.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "operate_app/plant_file.h"
#include "operate_app/toml_fields.h"

namespace operate_app {
namespace {

[[noreturn]] void fail(const std::string& path, const toml::source_region& at,
                       const std::string& what) {
  failAt(path, at, what);
}
double number(const std::string& path, const toml::table& t, const std::string& key,
              std::optional<double> otherwise = std::nullopt) {
  return numberField(path, t, key, otherwise);
}
void onlyKnown(const std::string& path, const toml::table& t,
               std::initializer_list<const char*> known) {
  onlyKnownFields(path, t, known);
}

tssim::OperationPort portOf(const std::string& path, const toml::table& t, std::string name,
                            double height) {
  onlyKnown(path, t, {"name", "inlet_shape", "inlet_size", "weir_width", "height"});
  tssim::OperationPort p;
  p.name = std::move(name);
  const std::string shape = t["inlet_shape"].value_or(std::string("pipe"));
  if (shape != "pipe" && shape != "weir") {
    fail(path, t["inlet_shape"].node()->source(), "inlet_shape is \"pipe\" or \"weir\"");
  }
  p.shape = shape == "pipe" ? tssim::PortShape::kPipe : tssim::PortShape::kWeir;
  p.size = number(path, t, "inlet_size");
  if (p.shape == tssim::PortShape::kWeir) p.weirWidth = number(path, t, "weir_width");
  p.height = number(path, t, "height", height);
  return p;
}

// Hours of "YYYY-MM-DDTHH:MM[:SS]" from the civil-days algorithm; nothing
// for anything else.
std::optional<double> isoHours(std::string_view s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  char sep = 0;
  if (std::sscanf(std::string(s).c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &sep, &h, &mi,
                  &se) < 6 ||
      (sep != 'T' && sep != ' ')) {
    return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  // Days from 1970-01-01 (Howard Hinnant's days_from_civil).
  y -= mo <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const double days = era * 146097.0 + doe - 719468;
  return days * 24 + h + mi / 60.0 + se / 3600.0;
}

std::optional<double> realOf(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  double v = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

OperationFile readOperationFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw OperationError(path + ": cannot be read");
  std::stringstream bytes;
  bytes << in.rdbuf();
  return readOperationText(path, bytes.str());
}

OperationFile readOperationText(const std::string& path, const std::string& text) {
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    fail(path, e.source(), std::string(e.description()));
  }
  onlyKnown(path, root,
            {"title", "tank", "top_port", "bottom_port", "port", "schedule", "plant"});
  const toml::table* plant = root["plant"].as_table();
  OperationFile out;
  out.title = root["title"].value_or(std::string());
  tssim::Operation& op = out.operation;
  const toml::table* tank = root["tank"].as_table();
  if (tank == nullptr) fail(path, root.source(), "no [tank]");
  onlyKnown(
      path, *tank,
      {"tank_volume", "water_depth", "nodes", "diffusivity", "initial_temp", "initial_profile",
       "loss_coefficient", "top_loss_coefficient", "bottom_loss_coefficient", "ambient_temp"});
  tssim::OperationTank& t = op.tank;
  t.volume = number(path, *tank, "tank_volume");
  t.depth = number(path, *tank, "water_depth");
  const auto nodes = (*tank)["nodes"].value<int64_t>();
  if (!nodes) fail(path, tank->source(), "[tank] needs nodes, a whole number");
  t.nodes = static_cast<int>(std::clamp<int64_t>(*nodes, -1, 100000));
  t.diffusivity = number(path, *tank, "diffusivity", 0.0);
  t.ambientTemp = number(path, *tank, "ambient_temp", 20.0);
  t.sideLoss = number(path, *tank, "loss_coefficient", 0.0);
  t.topLoss = number(path, *tank, "top_loss_coefficient", t.sideLoss);
  t.bottomLoss = number(path, *tank, "bottom_loss_coefficient", t.sideLoss);
  if (const toml::array* profile = (*tank)["initial_profile"].as_array()) {
    for (const toml::node& v : *profile) {
      const auto x = v.value<double>();
      if (!x) fail(path, v.source(), "initial_profile holds temperatures, numbers");
      t.initialProfile.push_back(*x);
    }
  } else {
    // A plant's tank starts charged unless told otherwise.
    t.initialTemp = number(path, *tank, "initial_temp",
                           plant != nullptr ? std::optional<double>(0.0) : std::nullopt);
  }
  if (const toml::array* ports = root["port"].as_array()) {
    if (root.contains("top_port") || root.contains("bottom_port")) {
      fail(path, ports->source(), "[[port]] entries or [top_port] and [bottom_port], not both");
    }
    std::map<std::string, bool> seen;
    for (const toml::node& n : *ports) {
      const toml::table* p = n.as_table();
      if (p == nullptr) fail(path, n.source(), "a [[port]] is a table");
      const std::string name = (*p)["name"].value_or(std::string());
      if (name.empty() || name.find_first_of(", \t\"") != std::string::npos) {
        fail(path, p->source(), "a [[port]] needs a name without commas, quotes or spaces");
      }
      if (seen[name]) fail(path, p->source(), "two ports named '" + name + "'");
      seen[name] = true;
      if (!p->contains("height")) fail(path, p->source(), "[[port]] " + name + " needs height");
      op.ports.push_back(portOf(path, *p, name, 0));
    }
  } else {
    const toml::table* top = root["top_port"].as_table();
    const toml::table* bottom = root["bottom_port"].as_table();
    if (top == nullptr || bottom == nullptr) {
      fail(path, root.source(), "a tank needs [top_port] and [bottom_port] (or [[port]] entries)");
    }
    op.ports.push_back(portOf(path, *top, "top", t.depth));
    op.ports.push_back(portOf(path, *bottom, "bottom", 0));
  }
  const toml::table* schedule = root["schedule"].as_table();
  if (plant != nullptr) {
    if (schedule != nullptr) fail(path, schedule->source(), "[plant] or [schedule], not both");
    out.plant = readPlantTable(path, *plant, op, out.loadPath, out.profileSeconds);
    return out;
  }
  if (schedule == nullptr) fail(path, root.source(), "no [schedule] (or [plant])");
  onlyKnown(path, *schedule,
            {"file", "step", "output_interval", "profile_interval", "supply_limit_temp"});
  const auto file = (*schedule)["file"].value<std::string>();
  if (!file) fail(path, schedule->source(), "[schedule] needs file, the schedule's CSV");
  out.schedulePath = (std::filesystem::path(path).parent_path() / *file).string();
  op.stepSeconds = number(path, *schedule, "step", 60.0);
  op.outputSeconds = number(path, *schedule, "output_interval", 600.0);
  out.profileSeconds = number(path, *schedule, "profile_interval", 3600.0);
  if (schedule->contains("supply_limit_temp")) {
    op.supplyLimitTemp = number(path, *schedule, "supply_limit_temp");
  }
  return out;
}

void readSchedule(const std::string& path, tssim::Operation& op) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  if (!file || !(text << file.rdbuf())) throw OperationError(path + ": cannot be read");
  readScheduleText(path, text.str(), op);
}

void readScheduleText(const std::string& path, const std::string& bytes, tssim::Operation& op) {
  std::istringstream in(bytes);
  const auto at = [&](int line, int column, const std::string& what) {
    return OperationError(path + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                          what);
  };
  std::string line;
  int lineNumber = 0;
  const auto split = [](const std::string& text) {
    std::vector<std::pair<std::string, int>> cells;  // text, column
    size_t from = 0;
    while (true) {
      const size_t comma = text.find(',', from);
      cells.emplace_back(
          text.substr(from, comma == std::string::npos ? std::string::npos : comma - from),
          static_cast<int>(from) + 1);
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    return cells;
  };
  if (!std::getline(in, line))
    throw at(1, 1, "no header (time_h, then the flows and temperatures)");
  ++lineNumber;
  if (line.rfind("\xef\xbb\xbf", 0) == 0) line.erase(0, 3);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const auto header = split(line);
  const bool twoPorts = op.ports.size() == 2 && op.ports[0].name == "top";
  // The column of each port's flow and inlet temperature.
  std::vector<int> flowColumn(op.ports.size(), -1), tempColumn(op.ports.size(), -1);
  int timeColumn = -1;
  for (size_t c = 0; c < header.size(); ++c) {
    const std::string& name = header[c].first;
    const int col = static_cast<int>(c);
    if (name == "time_h" || name == "time") {
      timeColumn = col;
      continue;
    }
    bool known = false;
    for (size_t p = 0; p < op.ports.size(); ++p) {
      if (twoPorts ? name == "flow_rate" : name == "flow_" + op.ports[p].name) {
        flowColumn[p] = col;
        known = true;
        break;
      }
      if (twoPorts ? name == "inlet_temp" : name == "inlet_temp_" + op.ports[p].name) {
        tempColumn[p] = col;
        known = true;
        break;
      }
    }
    if (!known) {
      std::string want = "time_h";
      if (twoPorts) {
        want += ", flow_rate, inlet_temp";
      } else {
        for (const auto& port : op.ports)
          want += ", flow_" + port.name + ", inlet_temp_" + port.name;
      }
      throw at(1, header[c].second, "unknown column '" + name + "' (the columns are " + want + ")");
    }
  }
  if (timeColumn < 0) throw at(1, 1, "no time_h column");
  const size_t portsRead = twoPorts ? 1 : op.ports.size();
  for (size_t p = 0; p < portsRead; ++p) {
    if (flowColumn[p] < 0 || tempColumn[p] < 0) {
      throw at(1, 1,
               twoPorts ? "the columns are time_h, flow_rate, inlet_temp"
                        : "port " + op.ports[p].name + " needs flow_" + op.ports[p].name +
                              " and inlet_temp_" + op.ports[p].name);
    }
  }
  std::optional<double> firstIso;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const auto cells = split(line);
    if (cells.size() != header.size()) {
      throw at(lineNumber, 1,
               "a row of " + std::to_string(cells.size()) + " fields, not " +
                   std::to_string(header.size()));
    }
    const auto value = [&](int c, const char* what) {
      const auto v = realOf(cells[static_cast<size_t>(c)].first);
      if (!v) {
        const std::string& text = cells[static_cast<size_t>(c)].first;
        throw at(lineNumber, cells[static_cast<size_t>(c)].second,
                 std::string(what) + " must be a number, not '" + text + "'");
      }
      return *v;
    };
    tssim::ScheduleRow row;
    const std::string& timeText = cells[static_cast<size_t>(timeColumn)].first;
    if (const auto iso = isoHours(timeText)) {
      if (!firstIso) firstIso = *iso;
      row.timeH = *iso - *firstIso;
    } else {
      row.timeH = value(timeColumn, "time_h (hours, or an ISO 8601 timestamp)");
    }
    row.flow.assign(op.ports.size(), 0);
    row.inletTemp.assign(op.ports.size(), 0);
    if (twoPorts) {
      const double q = value(flowColumn[0], "flow_rate");
      const double temp = value(tempColumn[0], "inlet_temp");
      row.flow = {q, -q};
      row.inletTemp = {q > 0 ? temp : 0, q < 0 ? temp : 0};
    } else {
      for (size_t p = 0; p < op.ports.size(); ++p) {
        row.flow[p] = value(flowColumn[p], "a flow");
        row.inletTemp[p] = value(tempColumn[p], "an inlet temperature");
      }
    }
    if (!op.schedule.empty() && !(row.timeH > op.schedule.back().timeH)) {
      throw at(lineNumber, cells[static_cast<size_t>(timeColumn)].second,
               "the time goes back or stands still (the rows hold from their time to the next)");
    }
    op.schedule.push_back(std::move(row));
  }
  if (op.schedule.size() < 2) throw at(lineNumber, 1, "a schedule needs two rows or more");
}

}  // namespace operate_app

/*
 * Turns the text of a TOML operation file into an OperationFile, and the CSV schedule it names
 * into rows the model pulls one at a time. Reading settles the file's form (keys, types, which
 * tables exclude each other) and notes the line and column of the settings as it goes. Ranges are
 * left to checkSettings, a separate call to be made after reading, which asks the model for a
 * refusal and looks its place up in those notes. ScheduleFile builds its column layout from the
 * ports read earlier, and runSizeRefusal weighs the run's steps, samples and bytes once the
 * schedule's length is known.
 */
#include "operate_app/operation_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <map>
#include <vector>

#include "operate_app/plant_file.h"
#include "port/file.h"
#include "operate_app/toml_fields.h"

namespace operate_app {
namespace {

// The noreturn mark matters to the callers: they test a pointer for null, call this, and use the
// pointer on the next line without an else.
[[noreturn]] void fail(const std::string& path, const toml::source_region& at,
                       const std::string& what) {
  failAt(path, at, what);
}
double finite(const std::string& path, const toml::node& n, const std::string& what) {
  return finiteField(path, n, what);
}
// An `otherwise` of nullopt is the same as leaving the argument out; initial_temp relies on this
// to have a default only under a plant.
double number(const std::string& path, const toml::table& t, const std::string& key,
              std::optional<double> otherwise = std::nullopt) {
  return numberField(path, t, key, otherwise);
}
std::optional<std::string> text(const std::string& path, const toml::table& t,
                                const std::string& key) {
  return textField(path, t, key);
}
const toml::table* table(const std::string& path, const toml::table& t, const std::string& key) {
  return tableField(path, t, key);
}
void onlyKnown(const std::string& path, const toml::table& t,
               std::initializer_list<const char*> known) {
  onlyKnownFields(path, t, known);
}

// `inlet_mixing` of a table: "penetration" (the default), "growing" or
// "none"; nothing where it is not given.
std::optional<tssim::InletMixing> mixingOf(const std::string& path, const toml::table& t) {
  // A value that is no string comes out of value_or as the empty string, matches none of the three
  // words and gets the same refusal as a misspelt one. Nothing is returned only for an absent key:
  // the tank then keeps the mixing its Operation began with, and a port stores the gap in
  // portMixing.
  const toml::node* n = t.get("inlet_mixing");
  if (n == nullptr) return std::nullopt;
  const std::string v = n->value_or(std::string());
  if (v == "penetration") return tssim::InletMixing::kPenetration;
  if (v == "growing") return tssim::InletMixing::kGrowing;
  if (v == "none") return tssim::InletMixing::kNone;
  fail(path, n->source(), "inlet_mixing is \"penetration\", \"growing\" or \"none\"");
}

// `height` is the default where the table gives none: the water depth for the top port, 0 for the
// bottom one. A [[port]] passes 0 too, but its caller has already refused an entry without a
// height, so that 0 is not used.
tssim::OperationPort portOf(const std::string& path, const toml::table& t, std::string name,
                            double height) {
  onlyKnown(path, t, {"name", "inlet_shape", "inlet_size", "weir_width", "height", "inlet_mixing"});
  tssim::OperationPort p;
  p.name = std::move(name);
  const std::string shape = text(path, t, "inlet_shape").value_or("pipe");
  if (shape != "pipe" && shape != "weir") {
    // The node is there to be pointed at: an absent inlet_shape became "pipe" above and cannot
    // reach this line.
    fail(path, t["inlet_shape"].node()->source(), "inlet_shape is \"pipe\" or \"weir\"");
  }
  p.shape = shape == "pipe" ? tssim::PortShape::kPipe : tssim::PortShape::kWeir;
  p.size = number(path, t, "inlet_size");
  // The width is read for a weir alone; a pipe keeps the default of OperationPort.
  if (p.shape == tssim::PortShape::kWeir) p.weirWidth = number(path, t, "weir_width");
  p.height = number(path, t, "height", height);
  return p;
}

// A port's name stands in the schedule's header: no commas, quotes, spaces
// or control characters.
bool fitsAHeader(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    // Plain char may be signed, and the bytes of a non-ASCII UTF-8 letter would then be negative
    // and fall below 0x21. As unsigned they are 0x80 or more, so such names pass.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b == 0x7F || c == ',' || c == '"' || c == '\'') return false;
  }
  return true;
}

// Reads in chunks of 64 KiB until a read gives 0; a negative count is a read error. The size is
// tested after each chunk, so a huge file is given up at most one chunk past the cap, and a file
// of exactly 16 MiB still passes.
std::string readCapped(const std::string& path) {
  const std::unique_ptr<tssim::port::InputFile> in = tssim::port::InputFile::open(path);
  if (!in) throw OperationError(path + ": cannot be read");
  std::string bytes;
  std::vector<char> chunk(size_t{1} << 16);
  for (long n; (n = in->read(chunk.data(), chunk.size())) != 0;) {
    if (n < 0) throw OperationError(path + ": cannot be read");
    bytes.append(chunk.data(), static_cast<size_t>(n));
    if (bytes.size() > kMostOperationFileBytes) {
      throw OperationError(path + ": over " + std::to_string(kMostOperationFileBytes >> 20) +
                           " MiB: no operation file is that long");
    }
  }
  return bytes;
}

// The order of the columns is a contract with ScheduleFile::next, which picks values by position:
// port p has its flow at 2p and its inlet temperature at 2p + 1. Ports a and b give flow_a,
// inlet_temp_a, flow_b, inlet_temp_b. A change here needs the same change there.
TimedTableLayout scheduleLayout(const OperationFile& file) {
  TimedTableLayout layout;
  if (!file.namedPorts) {
    layout.columns = {{"flow_rate", true}, {"inlet_temp", true}};
  } else {
    for (const tssim::OperationPort& p : file.operation.ports) {
      layout.columns.push_back({"flow_" + p.name, true});
      layout.columns.push_back({"inlet_temp_" + p.name, true});
    }
  }
  // A row holds at least a step: no run of more rows than kMostSteps.
  layout.maxRows = static_cast<uint64_t>(kMostSteps);
  return layout;
}

// Three significant digits, for messages only: 1e9 reads "1e+09" and 86400 reads "8.64e+04".
std::string figure(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", v);
  return text;
}

// Notes where `setting` (`index`) stands: `at` where it is written, else the
// table `whole` it belongs in.
void notePlace(OperationFile& out, tssim::OperationSetting setting, size_t index,
               const toml::node* at, const toml::node& whole) {
  // The line and column are copied as numbers because the TOML tree they come from is gone once
  // readOperationText returns. A second note for the same setting and index replaces the first.
  const toml::source_region& r = (at != nullptr ? *at : whole).source();
  out.places[{setting, index}] = {static_cast<int64_t>(r.begin.line),
                                  static_cast<int64_t>(r.begin.column)};
}

// The places of the tank's settings and its ports'.
void noteTankPlaces(OperationFile& out, const toml::table& root, const toml::table& tank,
                    const std::vector<const toml::table*>& ports) {
  using S = tssim::OperationSetting;
  // The first key present wins, in the order listed. The two-key lists below follow the defaults
  // of the reader: a top loss taken from loss_coefficient is refused at loss_coefficient, where
  // its value was written. With none of the keys present the place is [tank] itself.
  const auto note = [&](S setting, std::initializer_list<const char*> keys) {
    const toml::node* at = nullptr;
    for (const char* key : keys) {
      if (at == nullptr) at = tank.get(key);
    }
    notePlace(out, setting, 0, at, tank);
  };
  note(S::kVolume, {"tank_volume"});
  note(S::kDepth, {"water_depth"});
  note(S::kNodes, {"nodes"});
  note(S::kDiffusivity, {"diffusivity"});
  note(S::kSideLoss, {"loss_coefficient"});
  note(S::kTopLoss, {"top_loss_coefficient", "loss_coefficient"});
  note(S::kBottomLoss, {"bottom_loss_coefficient", "loss_coefficient"});
  note(S::kAmbientTemp, {"ambient_temp"});
  note(S::kInitialTemp, {"initial_temp"});
  note(S::kInitialProfile, {"initial_profile"});
  note(S::kPortMixing, {"inlet_mixing"});
  // Each temperature gets a place under its own index. Index 0 replaces the note just made for the
  // whole array, which therefore stays only where the array is empty or the key is missing.
  if (const toml::array* temps = tank["initial_profile"].as_array()) {
    for (size_t i = 0; i < temps->size(); ++i) {
      notePlace(out, S::kInitialProfile, i, temps->get(i), tank);
    }
  }
  notePlace(out, S::kPorts, 0, root.get("port"), root);
  // The index is that of the port in Operation::ports, so `ports` must hold the tables in the same
  // order as the ports were pushed.
  for (size_t i = 0; i < ports.size(); ++i) {
    notePlace(out, S::kPortHeight, i, ports[i]->get("height"), *ports[i]);
    notePlace(out, S::kPortSize, i, ports[i]->get("inlet_size"), *ports[i]);
    notePlace(out, S::kWeirWidth, i, ports[i]->get("weir_width"), *ports[i]);
  }
}

// The places of the steps' settings, in [schedule] or [plant].
void noteStepPlaces(OperationFile& out, const toml::table& steps) {
  using S = tssim::OperationSetting;
  notePlace(out, S::kStep, 0, steps.get("step"), steps);
  notePlace(out, S::kOutputInterval, 0, steps.get("output_interval"), steps);
  notePlace(out, S::kSupplyLimitTemp, 0, steps.get("supply_limit_temp"), steps);
}

// The places of a plant's own settings: in [plant] and its chiller's (or
// heater's) table.
void notePlantPlaces(OperationFile& out, const toml::table& root, const toml::table& plant,
                     const std::vector<const toml::table*>& ports) {
  using S = tssim::PlantSetting;
  // The chiller's table is tried first, then the heater's, then [plant] itself, so the notes below
  // have a table to point to in each case.
  const toml::table* source = plant["chiller"].as_table();
  if (source == nullptr) source = plant["heater"].as_table();
  if (source == nullptr) source = &plant;
  const auto note = [&](S setting, const toml::table& t, const char* key) {
    const toml::source_region& r = (t.get(key) != nullptr ? *t.get(key) : t).source();
    out.plantPlaces[setting] = {static_cast<int64_t>(r.begin.line),
                                static_cast<int64_t>(r.begin.column)};
  };
  note(S::kPorts, root, "port");
  // The height noted is the second port's: [bottom_port], or the second [[port]] entry. With fewer
  // than two ports the place falls back to the root table.
  const toml::table& second = ports.size() > 1 ? *ports[1] : root;
  note(S::kPortHeights, second, "height");
  note(S::kCapacity, *source, "capacity_kW");
  note(S::kSupplyTemp, *source, "supply_temp_C");
  note(S::kDesignReturnTemp, plant, "design_return_temp_C");
  note(S::kSupplyLimitTemp, plant, "supply_limit_temp");
  note(S::kMaxFlowRate, plant, "max_flow_rate");
  note(S::kChargedMargin, *source, "charged_margin_K");
  note(S::kCop, *source, "cop");
  note(S::kLimit, *source, "limit_kW");
  note(S::kPeakWindows, *source, "peak_windows");
  note(S::kDemandInterval, plant, "demand_interval_min");
  note(S::kStart, plant, "start");
}

// "PATH:LINE:COLUMN: reason", or "PATH: reason" where the place is not known.
[[noreturn]] void refuseAt(const std::string& path, const OperationFile::Place* at,
                           const std::string& reason) {
  if (at == nullptr) throw OperationError(path + ": " + reason);
  throw OperationError(path + ":" + std::to_string(at->line) + ":" + std::to_string(at->column) +
                       ": " + reason);
}

}  // namespace

// Throws for the first refusal found and returns quietly otherwise. A plant's load must be opened
// before this call, since its clock is set from the load.
void checkSettings(const std::string& path, const OperationFile& file) {
  if (file.plant) {
    if (const auto refusal = tssim::plantSettingRefusalOf(*file.plant)) {
      const auto at = file.plantPlaces.find(refusal->setting);
      refuseAt(path, at == file.plantPlaces.end() ? nullptr : &at->second, refusal->reason);
    }
  }
  // A copy, because the changes made below for a plant serve this check alone and must not reach
  // the operation that is run.
  tssim::Operation op = file.plant ? file.plant->operation : file.operation;
  if (file.plant) {
    // As runPlant checks its tank: a charged or periodic start at the supply
    // temperature, over a probe of one-second samples.
    if (file.plant->initial != tssim::PlantInitial::kTank) {
      // A start other than kTank does not use the file's initial temperatures, so these are
      // swapped for the supply temperature before the check. The 0 the reader fills in for a plant
      // without initial_temp is thus not judged here.
      op.tank.initialProfile.clear();
      op.tank.initialTemp = file.plant->source.supplyTemp;
    }
    op.outputSeconds = 1;
  }
  const auto refusal = tssim::settingRefusalOf(op);
  if (!refusal) return;
  // The pair of setting and index is the key notePlace used; for a setting with no note, the
  // message carries the path without a line and column.
  const auto at = file.places.find({refusal->setting, refusal->index});
  refuseAt(path, at == file.places.end() ? nullptr : &at->second, refusal->reason);
}

OperationFile readOperationFile(const std::string& path) {
  return readOperationText(path, readCapped(path));
}

OperationFile readOperationText(const std::string& path, const std::string& bytes) {
  // The cap is tested again because a caller may hand over text that never went through
  // readCapped.
  if (bytes.size() > kMostOperationFileBytes) {
    throw OperationError(path + ": over " + std::to_string(kMostOperationFileBytes >> 20) +
                         " MiB: no operation file is that long");
  }
  toml::table root;
  try {
    root = toml::parse(bytes, path);
  } catch (const toml::parse_error& e) {
    fail(path, e.source(), std::string(e.description()));
  }
  onlyKnown(path, root, {"title", "tank", "top_port", "bottom_port", "port", "schedule", "plant"});
  // Looked up before the tank is read, since the default of initial_temp depends on whether there
  // is a plant.
  const toml::table* plant = table(path, root, "plant");
  OperationFile out;
  out.title = text(path, root, "title").value_or("");
  tssim::Operation& op = out.operation;
  const toml::table* tank = table(path, root, "tank");
  if (tank == nullptr) fail(path, root.source(), "no [tank]");
  onlyKnown(
      path, *tank,
      {"tank_volume", "water_depth", "nodes", "diffusivity", "initial_temp", "initial_profile",
       "loss_coefficient", "top_loss_coefficient", "bottom_loss_coefficient", "ambient_temp",
       "inlet_mixing"});
  if (const auto mixing = mixingOf(path, *tank)) op.mixing = *mixing;
  tssim::OperationTank& t = op.tank;
  t.volume = number(path, *tank, "tank_volume");
  t.depth = number(path, *tank, "water_depth");
  const toml::node* nodes = tank->get("nodes");
  if (nodes == nullptr) fail(path, tank->source(), "[tank] needs nodes, a whole number");
  if (!nodes->is_integer()) {
    fail(path, nodes->source(),
         "nodes must be a whole number (as 20, not 20.0), not " + kindOf(*nodes));
  }
  // Clamped before the cast so that a large count cannot wrap into a plausible one: 4294967316
  // would become 20 in a 32-bit int, and here becomes 100000. Anything below -1 becomes -1.
  // Whether the result is in range is for checkSettings to say.
  t.nodes = static_cast<int>(std::clamp<int64_t>(nodes->value<int64_t>().value_or(0), -1, 100000));
  t.diffusivity = number(path, *tank, "diffusivity", 0.0);
  t.ambientTemp = number(path, *tank, "ambient_temp", 20.0);
  // The side loss comes first because it is the default of the other two: loss_coefficient 0.5
  // with top_loss_coefficient 0.3 gives side 0.5, top 0.3 and bottom 0.5.
  t.sideLoss = number(path, *tank, "loss_coefficient", 0.0);
  t.topLoss = number(path, *tank, "top_loss_coefficient", t.sideLoss);
  t.bottomLoss = number(path, *tank, "bottom_loss_coefficient", t.sideLoss);
  if (const toml::node* profile = tank->get("initial_profile")) {
    if (const toml::node* temp = tank->get("initial_temp")) {
      fail(path, temp->source(), "initial_temp or initial_profile, not both");
    }
    const toml::array* temps = profile->as_array();
    if (temps == nullptr) {
      fail(path, profile->source(),
           "initial_profile must be an array of temperatures, not " + kindOf(*profile));
    }
    for (const toml::node& v : *temps) {
      t.initialProfile.push_back(finite(path, v, "initial_profile's temperature"));
    }
  } else {
    // A plant's tank starts charged unless told otherwise.
    t.initialTemp = number(path, *tank, "initial_temp",
                           plant != nullptr ? std::optional<double>(0.0) : std::nullopt);
  }
  // Kept in step with op.ports, one table for each port, for the place notes at the end. The
  // pointers lead into `root` and are good only while this function runs.
  std::vector<const toml::table*> portTables;
  if (const toml::node* portsNode = root.get("port")) {
    const toml::array* ports = portsNode->as_array();
    if (ports == nullptr) {
      fail(path, portsNode->source(), "ports are [[port]] entries, not " + kindOf(*portsNode));
    }
    if (root.contains("top_port") || root.contains("bottom_port")) {
      fail(path, ports->source(), "[[port]] entries or [top_port] and [bottom_port], not both");
    }
    out.namedPorts = true;
    std::map<std::string, bool> seen;
    portTables.clear();
    for (const toml::node& n : *ports) {
      const toml::table* p = n.as_table();
      if (p == nullptr) fail(path, n.source(), "a [[port]] is a table");
      // A missing name becomes the empty string, which fitsAHeader refuses, so both cases end in
      // the one message.
      const std::string name = text(path, *p, "name").value_or("");
      if (!fitsAHeader(name)) {
        fail(path, p->source(),
             "a [[port]] needs a name without commas, quotes, spaces or control characters");
      }
      if (seen[name]) fail(path, p->source(), "two ports named '" + name + "'");
      seen[name] = true;
      if (!p->contains("height")) fail(path, p->source(), "[[port]] " + name + " needs height");
      op.ports.push_back(portOf(path, *p, name, 0));
      portTables.push_back(p);
      op.portMixing.push_back(mixingOf(path, *p));
      // Water between two ports at one height goes neither up nor down:
      // each port has a height of its own.
      for (size_t q = 0; q + 1 < op.ports.size(); ++q) {
        if (op.ports[q].height == op.ports.back().height) {
          fail(path, p->get("height")->source(),
               "ports " + op.ports[q].name + " and " + name + " stand at one height (" +
                   figure(op.ports.back().height) + " m): give each its own");
        }
      }
    }
  } else {
    const toml::table* top = table(path, root, "top_port");
    const toml::table* bottom = table(path, root, "bottom_port");
    if (top == nullptr || bottom == nullptr) {
      fail(path, root.source(), "a tank needs [top_port] and [bottom_port] (or [[port]] entries)");
    }
    // Top first, bottom second: ScheduleFile::next gives index 0 the flow as written and index 1
    // its opposite, so this order carries the sign of flow_rate. In water 5 m deep the heights
    // default to 5 and 0.
    portTables = {top, bottom};
    op.ports.push_back(portOf(path, *top, "top", t.depth));
    op.ports.push_back(portOf(path, *bottom, "bottom", 0));
    op.portMixing = {mixingOf(path, *top), mixingOf(path, *bottom)};
  }
  const toml::table* schedule = table(path, root, "schedule");
  if (plant != nullptr) {
    if (schedule != nullptr) fail(path, schedule->source(), "[plant] or [schedule], not both");
    // A plant is complete here and returns early: its load path and profile interval are filled in
    // by this call, and schedulePath stays empty.
    out.plant = readPlantTable(path, *plant, op, out.loadPath, out.profileSeconds);
    noteTankPlaces(out, root, *tank, portTables);
    noteStepPlaces(out, *plant);
    notePlantPlaces(out, root, *plant, portTables);
    return out;
  }
  if (schedule == nullptr) fail(path, root.source(), "no [schedule] (or [plant])");
  onlyKnown(path, *schedule,
            {"file", "step", "output_interval", "profile_interval", "supply_limit_temp"});
  const auto file = text(path, *schedule, "file");
  if (!file) fail(path, schedule->source(), "[schedule] needs file, the schedule's CSV");
  // A relative name is taken from the operation file's directory, not the working one: "b.csv" in
  // "runs/a.toml" gives "runs/b.csv". An absolute name replaces the directory, as path's operator/
  // does.
  out.schedulePath = (std::filesystem::path(path).parent_path() / *file).string();
  op.stepSeconds = number(path, *schedule, "step", 60.0);
  op.outputSeconds = number(path, *schedule, "output_interval", 600.0);
  out.profileSeconds = number(path, *schedule, "profile_interval", 3600.0);
  // Assigned only where the key is written, so that an absent limit leaves the member as Operation
  // sets it up.
  if (schedule->contains("supply_limit_temp")) {
    op.supplyLimitTemp = number(path, *schedule, "supply_limit_temp");
  }
  noteTankPlaces(out, root, *tank, portTables);
  noteStepPlaces(out, *schedule);
  return out;
}

// The layout and the two-port flag both come from namedPorts of the same file, which keeps the
// positions read in next in agreement with the columns asked for.
ScheduleFile ScheduleFile::open(const OperationFile& file) {
  return ScheduleFile(TimedTable::openFile(file.schedulePath, scheduleLayout(file)),
                      !file.namedPorts, file.operation.ports.size());
}

ScheduleFile ScheduleFile::fromText(const OperationFile& file, std::string name, std::string text) {
  return ScheduleFile(TimedTable::fromText(std::move(name), std::move(text), scheduleLayout(file)),
                      !file.namedPorts, file.operation.ports.size());
}

// Fills `row` with one entry for each port and returns false at the end of the table, leaving
// `row` untouched then. `row_` is a buffer used again for each row.
bool ScheduleFile::next(tssim::ScheduleRow& row) {
  if (!table_.next(row_)) return false;
  row.timeH = row_.timeH;
  row.flow.assign(ports_, 0);
  row.inletTemp.assign(ports_, 0);
  if (twoPorts_) {
    const double q = row_.values[0];
    const double temp = row_.values[1];
    // One signed flow becomes two: what enters at one port leaves at the other, and the
    // temperature goes to the port where water enters. A flow of 3 at 12 degrees gives flows 3 and
    // -3 with temperatures 12 and 0; a flow of -3 gives -3 and 3 with 0 and 12. At no flow both
    // temperatures are 0.
    row.flow = {q, -q};
    row.inletTemp = {q > 0 ? temp : 0, q < 0 ? temp : 0};
  } else {
    for (size_t p = 0; p < ports_; ++p) {
      row.flow[p] = row_.values[2 * p];
      row.inletTemp[p] = row_.values[2 * p + 1];
    }
  }
  return true;
}

void holdSchedule(OperationFile& file) {
  // Opened before the old rows are cleared, so a schedule refused on opening leaves the held one
  // as it was. A second call replaces the rows and does not add to them.
  ScheduleFile rows = ScheduleFile::open(file);
  std::vector<tssim::ScheduleRow>& held = file.operation.schedule;
  held.clear();
  held.reserve(rows.rows());
  for (tssim::ScheduleRow row; rows.next(row);) held.push_back(row);
}

// Needs outputSeconds above 0, which runSizeRefusal tests first. For 24 h every 600 s there are
// 145 samples; with 20 nodes a sample takes 300 + 525 = 825 bytes, 119625 in all.
double outputBytes(const tssim::Operation& op, double endH) {
  // A number as the outputs write it takes at most 24 characters and its
  // comma: a series row holds 12, a profile row the time and every cell.
  const double samples = std::floor(endH * 3600 / op.outputSeconds) + 1;
  // The operation does not carry the profile interval, so a profile row is counted with every
  // sample. The max is for a node count of -1, which the reader's clamp can leave.
  const double row = 25.0 * 12 + 25.0 * (std::max(op.tank.nodes, 0) + 1);
  return samples * row;
}

std::optional<std::string> runSizeRefusal(const tssim::Operation& op, double endH, uint64_t rows,
                                          std::optional<double> freeBytes) {
  // Written as a negated test so that NaN returns here too, before either value is used as a
  // divisor.
  if (!(op.stepSeconds > 0) || !(op.outputSeconds > 0)) return std::nullopt;  // the model's to say
  const double seconds = endH * 3600;
  // The 1 added counts both ends of the run: 86400 s every 600 s is 144 intervals and 145 samples.
  // With steps of 60 s and 25 rows, the steps below come to 1440 + 25 + 145 = 1610.
  const double samples = std::floor(seconds / op.outputSeconds) + 1;
  // Every row, every sample and every whole step begins a step of its own.
  const double steps = std::ceil(seconds / op.stepSeconds) + static_cast<double>(rows) + samples;
  const std::string most = figure(kMostSteps);
  // Negated as well, so that an infinite or NaN count is refused; exactly kMostSteps is still
  // allowed.
  if (!(samples <= kMostSteps)) {
    return "the run would write " + figure(samples) + " samples (" + figure(endH) + " h every " +
           figure(op.outputSeconds) + " s), over the " + most +
           " a run may write: a longer output_interval";
  }
  if (!(steps <= kMostSteps)) {
    return "the run would take some " + figure(steps) + " steps (" + figure(endH) +
           " h in steps of " + figure(op.stepSeconds) + " s), over the " + most +
           " a run may take: a longer step or a shorter schedule";
  }
  const double bytes = outputBytes(op, endH);
  // Where the free space is not known this test is skipped, and outputs that would just fill the
  // disk pass.
  if (freeBytes && bytes > *freeBytes) {
    return "the outputs could take " + figure(bytes / 1e9) + " GB (" + figure(samples) +
           " samples of " + std::to_string(op.tank.nodes) + " cells), and the disk has " +
           figure(*freeBytes / 1e9) + " GB free: a longer output_interval or another disk";
  }
  return std::nullopt;
}

}  // namespace operate_app

/*
 * Turns a study file into numbered cases, and each case into the full text of an operation. load()
 * reads the base operation first, because pathOf() resolves the varied names against it, then
 * expands lists, ranges or a CSV table into axes of TOML value texts and ends by parsing them
 * once. For a case, levelsOf() picks a level on each axis, operationText() sets those values in a
 * copy of the base, and identityOf() hashes the result with the load and the model version. The
 * size limit is checked while the axes are built.
 */
#include "study/operations/operation_study.h"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>

#include "port/directory.h"
#include "port/file.h"
#include "study/operations/operation_case.h"
#include "study/operations/operation_table.h"
#include "study/rows/results_csv.h"
#include "study/study/value_forms.h"
#include "support/nearest_name.h"
#include "tssim/operate.h"
#include "tssim/operation_file.h"

namespace sweep::operations {

// The values of each kind of table of an operation file that a study may
// vary, each with its unit (doc/operation.md's): what the study sheet and
// the report say beside a value held fixed, the spreadsheet under a column.
const std::vector<OperationField>& operationFields() {
  // These rows also decide what may be varied: pathOf() refuses a key that has no row for its
  // section's kind, and fixedValues() leaves it out. Their order shows too, in the order of the
  // fixed values and in which row a bare name meets first.
  static const std::vector<OperationField> fields = {
      {"tank", "tank_volume", "m³"},
      {"tank", "water_depth", "m"},
      {"tank", "nodes", ""},
      {"tank", "diffusivity", "m²/h"},
      {"tank", "initial_temp", "°C"},
      {"tank", "initial_profile", "°C"},
      {"tank", "loss_coefficient", "W/(m²·K)"},
      {"tank", "top_loss_coefficient", "W/(m²·K)"},
      {"tank", "bottom_loss_coefficient", "W/(m²·K)"},
      {"tank", "ambient_temp", "°C"},
      {"tank", "inlet_mixing", ""},
      {"port", "inlet_shape", ""},
      {"port", "inlet_size", "m"},
      {"port", "weir_width", "m"},
      {"port", "height", "m"},
      {"port", "inlet_mixing", ""},
      {"schedule", "step", "s"},
      {"schedule", "output_interval", "s"},
      {"schedule", "supply_limit_temp", "°C"},
      {"plant", "strategy", ""},
      {"plant", "supply_limit_temp", "°C"},
      {"plant", "design_return_temp_C", "°C"},
      {"plant", "max_flow_rate", "m³/h"},
      {"plant", "initial", "°C"},  // where a temperature, not a word
      {"plant", "demand_interval_min", "min"},
      {"plant", "step", "s"},
      {"plant", "output_interval", "s"},
      {"plant", "profile_interval", "s"},
      {"plant.chiller", "capacity_kW", "kW"},
      {"plant.chiller", "supply_temp_C", "°C"},
      {"plant.chiller", "cop", ""},
      {"plant.chiller", "charging_windows", ""},
      {"plant.chiller", "charged_margin_K", "K"},
      {"plant.chiller", "limit_kW", "kW"},
      {"plant.chiller", "peak_windows", ""},
      {"plant.heater", "capacity_kW", "kW"},
      {"plant.heater", "supply_temp_C", "°C"},
      {"plant.heater", "cop", ""},
      {"plant.heater", "charging_windows", ""},
      {"plant.heater", "charged_margin_K", "K"},
      {"plant.heater", "limit_kW", "kW"},
      {"plant.heater", "peak_windows", ""},
      {"plant.tariff", "energy_price", ""},  // its per_kWh inside
      {"plant.tariff", "demand_charge_per_kW", "per kW a month"},
  };
  return fields;
}

// Cuts the name at its last dot into kind and key, and folds a port's own name away:
// "port.top.inlet_size" looks for kind "port", key "inlet_size", and gives "m". A bare name takes
// the first row with its key; an unknown one has no unit.
std::string unitOfValue(const std::string& name) {
  // A path's kind of table: "port.top.inlet_size" is a port's, "plant.chiller.limit_kW" the chiller's.
  const size_t dot = name.rfind('.');
  const std::string key = dot == std::string::npos ? name : name.substr(dot + 1);
  std::string kind = dot == std::string::npos ? std::string() : name.substr(0, dot);
  if (kind.rfind("port.", 0) == 0) kind = "port";
  for (const OperationField& f : operationFields()) {
    if (f.key == key && (kind.empty() || f.kind == kind)) return f.unit;
  }
  return "";
}

namespace {

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> out;
  std::stringstream in(path);
  for (std::string part; std::getline(in, part, '.');) out.push_back(part);
  return out;
}

std::string shortestText(double v) {
  char text[400];
  // The shortest digits that read back as the same double, without an
  // exponent where a designer's values stand (0.0005, not 5e-04).
  const double size = std::fabs(v);
  // Outside this range the exponent form is allowed, so 1e20 gives "1e+20". Inside it 500 gives
  // "500" and then "500.0" below. Adding 0.0 drops the sign of a negative zero.
  const bool plain = size == 0 || (size >= 1e-6 && size < 1e15);
  const auto [end, error] = plain ? std::to_chars(text, text + sizeof text, v + 0.0, std::chars_format::fixed)
                                  : std::to_chars(text, text + sizeof text, v + 0.0);
  std::string s(text, end);
  // A TOML float keeps its point: 500 would read as an integer.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// The result is parsed again later as "v = VALUE", so it must be valid TOML that keeps its type:
// the integer 20 stays "20" and the float 20 becomes "20.0". Lists and tables call back into this
// function for their elements.
std::string tomlText(const toml::node& node) {
  if (const auto* i = node.as_integer()) return std::to_string(i->get());
  if (const auto* f = node.as_floating_point()) return shortestText(f->get());
  // Lists and tables with their numbers as the shortest decimals.
  if (const auto* a = node.as_array()) {
    std::string out = "[";
    for (const toml::node& e : *a) out += (out.size() > 1 ? ", " : "") + tomlText(e);
    return out + "]";
  }
  if (const auto* t = node.as_table()) {
    std::string out = "{";
    for (const auto& [key, value] : *t) {
      // The library decides whether a key needs quotes: a table with this one key is printed as
      // "per_kWh = 0" and cut before " = ", which leaves "per_kWh".
      std::ostringstream k;
      k << toml::toml_formatter(toml::table{{key, 0}});
      const std::string keyText = k.str().substr(0, k.str().find(" = "));
      out += (out.size() > 1 ? ", " : " ") + keyText + " = " + tomlText(value);
    }
    return out + " }";
  }
  if (const auto* text = node.as_string()) {
    // A basic string, as a designer writes one: "full_storage".
    std::string out = "\"";
    for (const unsigned char c : text->get()) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7f) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04x", c);
        out += hex;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  }
  // What is left, such as booleans, dates and times, is printed by the library's own formatter.
  std::ostringstream out;
  node.visit([&](const auto& n) { out << toml::toml_formatter(n); });
  return out.str();
}

// The sections of the operation `root` holds, as paths ("tank",
// "port.top", "plant.chiller"), each with the kind of its keys.
std::vector<std::pair<std::string, std::string>> sectionsOf(const toml::table& root) {
  std::vector<std::pair<std::string, std::string>> out;
  if (root.contains("tank")) out.emplace_back("tank", "tank");
  // Ports come either as an array, each with its `name`, or as [top_port] and [bottom_port]. Both
  // end up as "port.NAME" paths, so the rest of the code sees one form; where the array exists the
  // two tables are not looked at.
  if (const toml::array* ports = root["port"].as_array()) {
    for (const toml::node& p : *ports) {
      if (const toml::table* t = p.as_table()) {
        out.emplace_back("port." + (*t)["name"].value_or(std::string()), "port");
      }
    }
  } else {
    if (root.contains("top_port")) out.emplace_back("port.top", "port");
    if (root.contains("bottom_port")) out.emplace_back("port.bottom", "port");
  }
  if (root.contains("schedule")) out.emplace_back("schedule", "schedule");
  if (const toml::table* plant = root["plant"].as_table()) {
    out.emplace_back("plant", "plant");
    for (const char* sub : {"chiller", "heater", "tariff"}) {
      if (plant->contains(sub)) out.emplace_back(std::string("plant.") + sub, std::string("plant.") + sub);
    }
  }
  return out;
}

// The table of section `section` ("port.top" in a two-port file is
// [top_port]), or nullptr.
toml::table* sectionTable(toml::table& root, const std::string& section) {
  // The pointer leads into `root`, so setting a value through it changes that table.
  // "plant.chiller" is walked from the root to plant and then to chiller, while a port in an array
  // is found by comparing names.
  const std::vector<std::string> parts = split(section);
  if (parts.size() == 2 && parts[0] == "port") {
    if (toml::array* ports = root["port"].as_array()) {
      for (toml::node& p : *ports) {
        toml::table* t = p.as_table();
        if (t != nullptr && (*t)["name"].value_or(std::string()) == parts[1]) return t;
      }
      return nullptr;
    }
    return root[parts[1] + "_port"].as_table();
  }
  toml::table* t = &root;
  for (const std::string& p : parts) {
    t = (*t)[p].as_table();
    if (t == nullptr) return nullptr;
  }
  return t;
}

// A path split into its section and its key.
std::pair<std::string, std::string> sectionAndKey(const std::string& path) {
  // "port.top.height" gives "port.top" and "height". A path without a dot gives its whole text as
  // both parts, since npos + 1 wraps to 0.
  const size_t dot = path.rfind('.');
  return {path.substr(0, dot), path.substr(dot + 1)};
}

const std::vector<std::string>* keysOfKind(const std::string& kind) {
  // Grouped once, on the first call, in the order of operationFields(). The pointers handed out
  // stay valid because the map is static and constant.
  static const std::map<std::string, std::vector<std::string>> keys = [] {
    std::map<std::string, std::vector<std::string>> out;
    for (const OperationField& f : operationFields()) out[f.kind].push_back(f.key);
    return out;
  }();
  const auto it = keys.find(kind);
  return it == keys.end() ? nullptr : &it->second;
}

double numberOf(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

// The quoted "full_storage" comes out without its quotes and with its escapes resolved. Numbers,
// lists and a text that does not parse are returned as they are.
std::string cellOf(const std::string& tomlValue) {
  if (tomlValue.size() >= 2 && (tomlValue.front() == '"' || tomlValue.front() == '\'')) {
    try {
      const toml::table t = toml::parse("v = " + tomlValue);
      if (const auto s = t["v"].value<std::string>()) return *s;
    } catch (const toml::parse_error&) {
    }
  }
  return tomlValue;
}

// Scans lines and does not parse, so a file that is not valid TOML gets an answer and not an
// exception. The first line that opens with '[' ends the search, since a key after it would belong
// to a table.
bool isOperationStudyFile(const std::string& path) {
  const bool csv = path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
  if (csv) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // A top-level `operation = ` before the first table, within the file's
  // first 64 KiB (a device without lines, /dev/zero, must not be read on).
  std::string head(64 * 1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  std::istringstream lines(head);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] == '#') continue;
    if (line[at] == '[') return false;
    if (line.compare(at, 9, "operation") == 0) {
      // The next character past the nine of "operation" that is no blank must be '=', so a longer
      // key that merely begins with the word does not count.
      const size_t eq = line.find_first_not_of(" \t", at + 9);
      if (eq != std::string::npos && line[eq] == '=') return true;
    }
  }
  return false;
}

// Gives each varied value one full path, whichever way it was named, so that the same value named
// twice can be caught by comparing paths. It parses the base text on each call, so baseText_ must
// be filled before.
std::string OperationStudy::pathOf(const std::string& name) const {
  if (name == kAspectRatio) return name;
  const toml::table root = toml::parse(baseText_, operationPath_);
  const auto sections = sectionsOf(root);
  if (name.find('.') != std::string::npos) {
    // A path: "top_port.inlet_size" is "port.top.inlet_size".
    std::vector<std::string> parts = split(name);
    // "top_port" is longer than "_port" and ends with it, so its first three letters become the
    // port's name and the parts are "port", "top", "inlet_size".
    if (parts.size() == 2 && parts[0].size() > 5 &&
        parts[0].compare(parts[0].size() - 5, 5, "_port") == 0) {
      parts = {"port", parts[0].substr(0, parts[0].size() - 5), parts[1]};
    }
    std::string path;
    for (const std::string& p : parts) path += (path.empty() ? "" : ".") + p;
    const auto [section, key] = sectionAndKey(path);
    for (const auto& [s, kind] : sections) {
      if (s != section) continue;
      const std::vector<std::string>* keys = keysOfKind(kind);
      // The section must stand in the operation, but the key need only be one of its kind's
      // fields. A study may therefore vary a value that the base leaves out; operationText() then
      // adds it.
      if (keys != nullptr && std::find(keys->begin(), keys->end(), key) != keys->end()) return path;
      throw StudyError("'" + name + "': [" + section + "] has no value '" + key + "' to vary" +
                       (keys ? tssim::support::didYouMean(key, *keys) : std::string()));
    }
    std::vector<std::string> names;
    for (const auto& s : sections) names.push_back(s.first);
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    throw StudyError("'" + name + "': the operation has no [" + section + "] (it has " + list +
                     ")");
  }
  // A bare name is looked for in every section the operation holds. "inlet_mixing" in an operation
  // with a tank and two ports is found three times, so it is refused and the paths are listed; a
  // name found once becomes that path.
  std::vector<std::string> found;
  std::vector<std::string> every;
  for (const auto& [section, kind] : sections) {
    const std::vector<std::string>* keys = keysOfKind(kind);
    if (keys == nullptr) continue;
    for (const std::string& k : *keys) {
      every.push_back(k);
      if (k == name) found.push_back(section + "." + k);
    }
  }
  if (found.size() == 1) return found[0];
  if (found.empty()) {
    every.push_back(kAspectRatio);
    throw StudyError("'" + name + "' is no value of the operation that a study varies" +
                     tssim::support::didYouMean(name, every));
  }
  std::string list;
  for (const std::string& f : found) list += (list.empty() ? "" : ", ") + f;
  throw StudyError("'" + name + "' stands in " + std::to_string(found.size()) +
                   " places (" + list + "): name it by its path");
}

namespace {

// The bytes of a file the study names (its operation, the load or schedule,
// a table of designs), or why it cannot have them. Each is read again on
// every resume, shard and case, so it must be a regular file: a pipe would
// give its bytes once, or wait for a writer that never comes.
std::optional<std::string> namedFileBytes(const std::string& path, std::string& bytes) {
  // The kind of entry is checked before the open, as opening a pipe could already wait. The return
  // value is the reason for a failure, so nullopt means `bytes` holds the file's whole content in
  // place of what it held.
  switch (tssim::port::entryThrough(path)) {
    case tssim::port::EntryKind::kFile:
      break;
    case tssim::port::EntryKind::kNone:
      return path + ": cannot be read";
    case tssim::port::EntryKind::kDirectory:
      return path + ": is a directory: name a file";
    default:
      return path + ": not a regular file (a study reads it again on every resume, shard and "
                    "case: save a pipe's or a device's output to a file)";
  }
  const std::unique_ptr<tssim::port::InputFile> in = tssim::port::InputFile::open(path);
  if (!in) return path + ": cannot be read";
  bytes.clear();
  char buffer[65536];
  long n = 0;
  while ((n = in->read(buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  if (n < 0) return path + ": cannot be read";
  return std::nullopt;
}

}  // namespace

// The steps depend on their order: the base text before any name is resolved, the axes complete
// before columns are named, and the columns before [select] is checked. A failure throws
// StudyError, in most checks with the place in the study file.
OperationStudy OperationStudy::load(const std::string& path, int64_t maxCases) {
  const std::string text = readStudyText(path);
  const auto fail = [&](const toml::source_region& at, const std::string& what) -> void {
    throw StudyError(path + ":" + std::to_string(at.begin.line) + ":" +
                     std::to_string(at.begin.column) + ": " + what);
  };
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    fail(e.source(), std::string(e.description()));
  }
  static const std::vector<std::string> kKnown = {"title", "operation", "vary", "cases", "select"};
  for (const auto& [key, node] : root) {
    if (std::find(kKnown.begin(), kKnown.end(), key.str()) == kKnown.end()) {
      fail(key.source(), "unknown name '" + std::string(key.str()) + "' in a study of an operation" +
                             tssim::support::didYouMean(key.str(), kKnown));
    }
  }
  OperationStudy s;
  s.title_ = root["title"].value_or(std::string());
  const toml::node* op = root.get("operation");
  if (op == nullptr || !op->is_string()) fail(root.source(), "operation must name a file");
  std::filesystem::path opPath(op->as_string()->get());
  // A relative path starts from the study file's folder and not from the working directory, so a
  // study gives the same cases wherever it is started.
  if (opPath.is_relative()) opPath = std::filesystem::path(path).parent_path() / opPath;
  s.operationPath_ = opPath.lexically_normal().string();
  if (const auto why = namedFileBytes(s.operationPath_, s.baseText_)) fail(op->source(), *why);
  std::string reads;  // the schedule or the load
  try {
    // Reads the base operation once here, so that one with errors is refused before any case is
    // made, and learns which schedule or load file it uses.
    tssim::CaseOperations(s.operationPath_).settings(s.baseText_, &reads);
  } catch (const tssim::OperationFileError& e) {
    throw StudyError(e.what());
  }
  {
    // Only a hash of the load is kept. It goes into every case's identity, so editing the load's
    // content gives new identities even where the operation's text is unchanged.
    std::string bytes;
    if (const auto why = namedFileBytes(reads, bytes)) fail(op->source(), *why);
    Fingerprint f;
    f.add(bytes);
    s.loadHash_ = f.hex();
  }
  // The values, by their paths; the columns by their bare names where
  // those are unique among the varied ones and in the operation.
  if (const toml::node* varyNode = root.get("vary")) {
    const toml::table* vary = varyNode->as_table();
    if (vary == nullptr) fail(varyNode->source(), "vary must be a table");
    // A dotted key (plant.strategy = [...]) is a table in TOML: the leaves
    // are the lists and the ranges.
    std::vector<std::pair<std::string, const toml::node*>> leaves;
    const std::function<void(const toml::table&, const std::string&)> walk =
        [&](const toml::table& t, const std::string& prefix) {
          std::vector<std::pair<const toml::key*, const toml::node*>> ordered;
          for (const auto& [key, node] : t) ordered.emplace_back(&key, &node);
          // TOML tables are iterated in the order of their keys, not as written. Sorting by source
          // position restores the study's order, which matters because the order of the axes fixes
          // the case numbers and enters the fingerprint.
          std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
            return a.first->source().begin < b.first->source().begin;
          });
          for (const auto& [key, node] : ordered) {
            const std::string name = prefix + std::string(key->str());
            const toml::table* sub = node->as_table();
            // A table with `from` or `to` is a range and so a leaf, even with one of them missing,
            // which is then reported as a faulty range. Any other table is walked into, with its
            // name and a dot as the prefix.
            if (sub != nullptr && !sub->contains("from") && !sub->contains("to")) {
              walk(*sub, name + ".");
            } else {
              leaves.emplace_back(name, node);
            }
          }
        };
    walk(*vary, "");
    for (const auto& [name, node] : leaves) {
      OperationAxis axis;
      try {
        axis.path = s.pathOf(name);
      } catch (const StudyError& e) {
        fail(node->source(), e.what());
      }
      for (const OperationAxis& a : s.axes_) {
        if (a.path == axis.path) fail(node->source(), name + " is varied twice");
      }
      if (const toml::array* list = node->as_array()) {
        if (list->empty()) fail(node->source(), "an empty list");
        for (const toml::node& v : *list) axis.values.push_back(tomlText(v));
      } else if (const toml::table* form = node->as_table()) {
        for (const auto& [key, v] : *form) {
          if (key != "from" && key != "to" && key != "count" && key != "step" && key != "scale") {
            fail(key.source(), "unknown name '" + std::string(key.str()) + "' in a range");
          }
        }
        const auto from = (*form)["from"].value<double>();
        const auto to = (*form)["to"].value<double>();
        const auto count = (*form)["count"].value<int64_t>();
        const auto step = (*form)["step"].value<double>();
        const std::string scale = (*form)["scale"].value_or(std::string("linear"));
        if (!from || !to) fail(form->source(), "a range needs 'from' and 'to', numbers");
        // True when both are given or both are missing, so exactly one of them passes.
        if (count.has_value() == step.has_value()) {
          fail(form->source(), "a range needs either 'count' or 'step'");
        }
        const bool integers = (*form)["from"].is_integer() && (*form)["to"].is_integer() &&
                              (!step || (*form)["step"].is_integer());
        std::vector<double> values;
        if (count) {
          if (*count < 1) fail(form->source(), "count below 1");
          // The limit is checked before the values are made, here and for a step below, so that an
          // enormous range is refused without filling memory.
          if (*count > maxCases) {
            fail(form->source(), "more than " + std::to_string(maxCases) +
                                     " cases (allow them with --max-cases)");
          }
          if (scale == "log") {
            if (!(*from * *to > 0)) fail(form->source(), "a log scale through zero");
            values = logValues(*from, *to, *count);
          } else {
            values = linearValues(*from, *to, *count);
          }
        } else {
          // The step must lead from `from` towards `to`. Where the two are equal, a step of either
          // sign will do.
          if (*step == 0 || (*to != *from && (*to > *from) != (*step > 0))) {
            fail(form->source(), "a step of 0 or of the wrong sign");
          }
          if (stepValueCount(*from, *to, *step) > maxCases) {
            fail(form->source(), "more than " + std::to_string(maxCases) +
                                     " cases (allow them with --max-cases)");
          }
          values = stepValues(*from, *to, *step);
        }
        // A whole-number value of the operation (nodes) stays one where every
        // value of its range is whole.
        bool whole = integers && !count;
        // With integer ends and an integer step the values are whole already. With a count they
        // may fall between, so they are whole only if the base holds an integer there and every
        // value is one; otherwise the entire axis is written as floats. Below 9e15 a double holds
        // each integer exactly.
        if (!whole && integers && s.baseIsInteger(axis.path)) {
          whole = std::all_of(values.begin(), values.end(),
                              [](double v) { return v == std::round(v) && std::fabs(v) < 9e15; });
        }
        for (double v : values) {
          axis.values.push_back(whole ? std::to_string(std::llround(v)) : shortestText(v));
        }
      } else {
        fail(node->source(), "a value to vary is a list or { from, to, count } or { from, to, step }");
      }
      // Values are compared as the texts they will be set from. A repeated one would give two
      // cases with the same operation and so the same identity.
      std::set<std::string> seen;
      for (const std::string& v : axis.values) {
        if (!seen.insert(v).second) fail(node->source(), name + " holds " + v + " twice: give each value once");
      }
      // The number of cases grows by a factor of each axis's size. The builtin reports a product
      // past 64 bits, which plain multiplication could turn into a small or negative number that
      // passes the limit.
      if (__builtin_mul_overflow(s.count_, static_cast<int64_t>(axis.values.size()), &s.count_) ||
          s.count_ > maxCases) {
        fail(vary->source(),
             "more than " + std::to_string(maxCases) + " cases (allow them with --max-cases)");
      }
      s.axes_.push_back(std::move(axis));
    }
  }
  if (const toml::node* casesNode = root.get("cases")) {
    if (root.contains("vary")) fail(casesNode->source(), "cases (a table) or [vary], not both");
    if (!casesNode->is_string()) fail(casesNode->source(), "cases names a CSV table of designs");
    std::filesystem::path tablePath(casesNode->as_string()->get());
    if (tablePath.is_relative()) tablePath = std::filesystem::path(path).parent_path() / tablePath;
    s.readTable(tablePath.string(), maxCases);
  }
  // The aspect ratio sets each case's depth from its volume: a depth varied
  // beside it would be a column of values that never ran.
  const auto varies = [&](const std::string& p) {
    return std::any_of(s.axes_.begin(), s.axes_.end(),
                       [&](const OperationAxis& a) { return a.path == p; });
  };
  if (varies(kAspectRatio) && varies(kWaterDepthPath)) {
    throw StudyError(path +
                     ": aspect_ratio sets each case's depth from its volume: vary "
                     "water_depth or aspect_ratio, not both");
  }
  // Columns: the bare name where no other varied value has it.
  for (OperationAxis& a : s.axes_) {
    const std::string key = sectionAndKey(a.path).second;
    int same = 0;
    // The axis counts itself, so 1 means that no other varied value has this key.
    for (const OperationAxis& b : s.axes_) same += sectionAndKey(b.path).second == key ? 1 : 0;
    bool unique = same == 1;
    if (unique && a.path != kAspectRatio) {
      try {
        // pathOf() throws when the bare name stands in several places of the operation. With two
        // ports, varying only port.top.height therefore keeps the full path as its column, so a
        // reader can tell which port is meant.
        unique = s.pathOf(key) == a.path;
      } catch (const StudyError&) {
        unique = false;
      }
    }
    a.column = unique ? key : a.path;
  }
  if (const toml::node* selectNode = root.get("select")) {
    const toml::table* t = selectNode->as_table();
    if (t == nullptr) fail(selectNode->source(), "select must be a table");
    for (const auto& [key, v] : *t) {
      if (key == "count") {
        const auto n = v.value<int64_t>();
        // The type is tested first: for a value that is no integer, `n` may be empty and must not
        // be read.
        if (!v.is_integer() || *n < 1) fail(v.source(), "count takes a whole number, 1 or more");
        s.select_.count = *n;
      } else if (key == "by") {
        if (!v.is_string()) fail(v.source(), "by takes a column's name");
        s.select_.by = v.as_string()->get();
      } else if (key == "ascending") {
        if (!v.is_boolean()) fail(v.source(), "ascending is true or false");
        s.select_.ascending = v.as_boolean()->get();
      } else if (key == "where") {
        const toml::array* list = v.as_array();
        if (list == nullptr) fail(v.source(), "where takes a list of conditions");
        for (const toml::node& w : *list) {
          if (!w.is_string()) fail(w.source(), "a condition is a string, \"unmet_kWh == 0\"");
          s.select_.where.push_back(w.as_string()->get());
        }
      } else {
        fail(key.source(), "unknown name '" + std::string(key.str()) +
                               "' in [select] (count, by, ascending and where are known)");
      }
    }
  }
  // Needs the finished axes and the base text. operationText() works from what this builds, so no
  // case can be expanded before it.
  s.parse();
  // [select] read on the study's own columns: a condition or a column it
  // cannot rank by is told before anything runs, not after every case.
  if (const toml::node* selectNode = root.get("select")) {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> values;
    for (const OperationAxis& a : s.axes_) {
      columns.push_back(a.column);
      std::vector<std::string> cells;
      // Strings go in without their TOML quotes, so the check sees a column's values as plain
      // cells.
      for (const std::string& v : a.values) cells.push_back(cellOf(v));
      values.push_back(std::move(cells));
    }
    const OperationTable table(columns, figureNames(s), values);
    for (const std::string& w : s.select_.where) {
      try {
        (void)parseCondition(w, table.conditionColumns());
      } catch (const ConditionError& e) {
        fail(selectNode->source(), std::string("[select] where ") + e.what());
      }
    }
    // The column is looked up before its type is asked for, so an unknown name gets its own
    // message with the nearest known one.
    if (s.select_.by && !table.columnOf(*s.select_.by)) {
      fail(selectNode->source(), "[select] by names no column '" + *s.select_.by + "'" +
                                     tssim::support::didYouMean(*s.select_.by, table.columns()));
    }
    if (s.select_.by && table.isText(*s.select_.by)) {
      fail(selectNode->source(),
           "[select] by " + *s.select_.by + " is text: rank by a column of numbers");
    }
  }
  return s;
}

// What is parsed once and then used for every case. operationText() copies `base` and reads
// `values` without changing them, so the parsing is not repeated for each case of a grid.
struct OperationStudy::Parsed {
  toml::table base;
  // Each value as `v = VALUE`, by axis and level; none for a table of
  // designs (a value a row: each parsed as its case is made).
  std::vector<std::vector<toml::table>> values;
};

void OperationStudy::parse() {
  auto p = std::make_shared<Parsed>();
  p->base = toml::parse(baseText_, operationPath_);
  // A table of designs loops over nothing and leaves `values` empty, and operationText() takes
  // that as the sign to parse each value itself.
  for (const OperationAxis& a : table_ ? std::vector<OperationAxis>() : axes_) {
    std::vector<toml::table> values;
    for (const std::string& v : a.values) values.push_back(toml::parse("v = " + v));
    p->values.push_back(std::move(values));
  }
  parsed_ = std::move(p);
}

// A section or key that the base lacks gives false, and a range with a count is then written as
// floats.
bool OperationStudy::baseIsInteger(const std::string& path) const {
  if (path == kAspectRatio) return false;
  toml::table root = toml::parse(baseText_, operationPath_);
  const auto [section, key] = sectionAndKey(path);
  const toml::table* t = sectionTable(root, section);
  const toml::node* n = t == nullptr ? nullptr : t->get(key);
  return n != nullptr && n->is_integer();
}

std::vector<int> OperationStudy::levelsOf(int64_t number) const {
  // A table's row is the same level of every column.
  if (table_) return std::vector<int>(axes_.size(), static_cast<int>(number - 1));
  // The number less one is read as digits, one per axis, with the last axis changing fastest. For
  // axes of 2 and 3 values, case 5 starts with 4: 4 % 3 = 1 leaves 1, then 1 % 2 = 1, so the
  // levels are {1, 1}. Numbers run from 1 to the count; a larger one would wrap round to an
  // earlier case.
  std::vector<int> levels(axes_.size());
  int64_t rest = number - 1;
  for (size_t i = axes_.size(); i-- > 0;) {
    const auto size = static_cast<int64_t>(axes_[i].values.size());
    levels[i] = static_cast<int>(rest % size);
    rest /= size;
  }
  return levels;
}

std::string OperationStudy::caseText(int64_t number) const {
  return operationText(levelsOf(number), {});
}

// `levels` needs a valid level for each axis, in their order. `extra` holds paths with TOML values
// that override an axis or add a setting, which allows a run between the study's levels.
std::string OperationStudy::operationText(
    const std::vector<int>& levels,
    const std::vector<std::pair<std::string, std::string>>& extra) const {
  toml::table root = parsed_->base;
  // Each value to set, by its path: the axes' parsed once, `extra`'s here.
  struct Setting {
    std::string path;
    const toml::table* parsed;  // `v = VALUE`
    const std::string* text;    // VALUE
  };
  std::vector<Setting> set;
  std::vector<toml::table> own;  // the values parsed here
  // `set` keeps pointers to these elements, so the vector must not move them as it grows. At most
  // one is added per axis, which the reserved space covers; extraValues is reserved for the same
  // reason.
  own.reserve(axes_.size() + extra.size());
  for (size_t i = 0; i < axes_.size(); ++i) {
    const auto level = static_cast<size_t>(levels[i]);
    const std::string& text = axes_[i].values[level];
    if (parsed_->values.empty()) own.push_back(toml::parse("v = " + text));
    set.push_back({axes_[i].path, parsed_->values.empty() ? &own.back() : &parsed_->values[i][level],
                   &text});
  }
  std::vector<toml::table> extraValues;
  extraValues.reserve(extra.size());
  for (const auto& e : extra) extraValues.push_back(toml::parse("v = " + e.second));
  for (size_t k = 0; k < extra.size(); ++k) {
    bool replaced = false;
    // An extra value takes the place of a setting with its path, so a value is not set twice. If
    // `extra` names a path again, the later entry wins.
    for (auto& s : set) {
      if (s.path == extra[k].first) {
        s.parsed = &extraValues[k];
        s.text = &extra[k].second;
        replaced = true;
      }
    }
    if (!replaced) set.push_back({extra[k].first, &extraValues[k], &extra[k].second});
  }
  std::optional<double> aspect;
  for (const auto& [path, value, text] : set) {
    if (path == kAspectRatio) {
      // Only remembered here, because the depth depends on the tank's volume and a later setting
      // may still change that. The ratio itself is not written into the operation.
      aspect = numberOf(*text);
      continue;
    }
    const auto [section, key] = sectionAndKey(path);
    toml::table* t = sectionTable(root, section);
    if (t == nullptr) throw StudyError(operationPath_ + ": no [" + section + "] to set " + key + " in");
    // Adds the key where the base lacks it and otherwise replaces its value. The node is copied,
    // so the shared parsed values stay as they are.
    t->insert_or_assign(key, *value->get("v"));
  }
  if (aspect) {
    // Depth over diameter a: V = π D² H / 4 with H = a D, so
    // D = (4 V / (π a))^(1/3).
    toml::table* tank = sectionTable(root, "tank");
    if (tank != nullptr) {
      const double volume = (*tank)["tank_volume"].value_or(0.0);
      // For a volume of 1000 and a ratio of 2, D is the cube root of 4000 / (2π), about 8.6, and
      // the depth about 17.2. This overwrites the depth the base gives.
      const double diameter = std::cbrt(4 * volume / (std::numbers::pi * *aspect));
      tank->insert_or_assign("water_depth", *aspect * diameter);
    }
  }
  std::ostringstream out;
  // Printing the parsed table gives a uniform text: comments and spacing of the base file are gone
  // and keys come in a fixed order. The identity is taken from this text, so a change in how it is
  // printed would make finished runs count as new.
  out << toml::toml_formatter(root) << "\n";
  return out.str();
}

// Hashes all that decides a run's result: the operation, the load's content and the model's
// version. A change to any of them gives another identity, the store finds no run under it, and
// the case is pending again.
std::string OperationStudy::identityOf(const std::string& caseText) const {
  Fingerprint f;
  f.add(caseText);
  f.add("\nload=" + loadHash_);
  f.add("\nmodel=" + std::to_string(tssim::kOperationModelVersion));
  return f.hex();
}

// Lists only keys the base really holds, so a value left to its default is not shown. Paths are
// compared in full: varying port.top.height still lists port.bottom.height.
std::vector<std::pair<std::string, std::string>> OperationStudy::fixedValues() const {
  std::vector<std::pair<std::string, std::string>> out;
  toml::table root = toml::parse(baseText_, operationPath_);
  for (const auto& [section, kind] : sectionsOf(root)) {
    const toml::table* t = sectionTable(root, section);
    const std::vector<std::string>* keys = keysOfKind(kind);
    if (t == nullptr || keys == nullptr) continue;
    for (const std::string& k : *keys) {
      const toml::node* n = t->get(k);
      if (n == nullptr) continue;
      const std::string path = section + "." + k;
      bool varied = false;
      for (const OperationAxis& a : axes_) varied = varied || a.path == path;
      if (!varied) out.emplace_back(path, cellOf(tomlText(*n)));
    }
  }
  return out;
}

namespace {

// The fields of a CSV line, each without the blanks around it.
std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> out = csvFieldsOf(line);
  for (std::string& f : out) {
    // The '\r' left by CRLF line ends is trimmed with the blanks, or it would cling to the last
    // field. A field of blanks alone becomes empty, which readTable() refuses.
    const size_t a = f.find_first_not_of(" \t\r");
    const size_t b = f.find_last_not_of(" \t\r");
    f = a == std::string::npos ? std::string() : f.substr(a, b - a + 1);
  }
  return out;
}

// A table's cell as a TOML value: a number as a number, a list or a table
// as written, true and false, anything else a string.
std::string cellValue(const std::string& cell) {
  char* end = nullptr;
  // The whole cell must be read as a number: "12" stays "12", "1e3" is 1000 and becomes "1000.0",
  // and "3 m" ends up as a string. The test for finite values sends "inf" and "nan" to the string
  // case as well.
  const double v = std::strtod(cell.c_str(), &end);
  if (!cell.empty() && end == cell.c_str() + cell.size() && std::isfinite(v)) {
    const bool integer = cell.find_first_of(".eE") == std::string::npos;
    return integer ? cell : shortestText(v);
  }
  if (!cell.empty() && (cell.front() == '[' || cell.front() == '{')) return cell;
  if (cell == "true" || cell == "false") return cell;
  // Quotes and escapes the text, so full_storage in the table becomes "full_storage" and parses
  // later as a TOML string.
  return tomlText(toml::value<std::string>(cell));
}

}  // namespace

// Each header name becomes an axis and each row adds one value to every axis, so row r is level r
// - 1 throughout. It relies on axes_ being empty at the start, which load() ensures by refusing
// `vary` beside `cases`; column c is then axes_[c].
void OperationStudy::readTable(const std::string& tablePath, int64_t maxCases) {
  std::string bytes;
  if (const auto why = namedFileBytes(tablePath, bytes)) throw StudyError(*why);
  std::istringstream in(bytes);
  std::string line;
  int lineNumber = 0;
  std::vector<std::string> header;
  while (std::getline(in, line)) {
    ++lineNumber;
    // Spreadsheets often put a byte order mark first. Left in place, it would become part of the
    // first column's name, and pathOf() would not find it.
    if (lineNumber == 1 && line.rfind("\xef\xbb\xbf", 0) == 0) line.erase(0, 3);
    // Blank lines are skipped after they are counted, so the line number in a message matches the
    // file.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::vector<std::string> fields = csvFields(line);
    const std::string at = tablePath + ":" + std::to_string(lineNumber) + ":1: ";
    if (header.empty()) {
      header = fields;
      for (const std::string& name : header) {
        OperationAxis axis;
        try {
          axis.path = pathOf(name);
        } catch (const StudyError& e) {
          throw StudyError(at + e.what());
        }
        for (const OperationAxis& a : axes_) {
          if (a.path == axis.path) throw StudyError(at + name + " stands in two columns");
        }
        axes_.push_back(std::move(axis));
      }
      continue;
    }
    if (fields.size() != header.size()) {
      throw StudyError(at + "a row of " + std::to_string(fields.size()) + " fields, not " +
                       std::to_string(header.size()));
    }
    for (size_t c = 0; c < fields.size(); ++c) {
      if (fields[c].empty()) throw StudyError(at + header[c] + " is empty");
      axes_[c].values.push_back(cellValue(fields[c]));
    }
    // Checked at each row, so a table that is too long stops at the first row past the limit. The
    // columns have equal lengths here, and the first stands for all.
    if (static_cast<int64_t>(axes_.front().values.size()) > maxCases) {
      throw StudyError(at + "more than " + std::to_string(maxCases) +
                       " cases (allow them with --max-cases)");
    }
  }
  if (header.empty() || axes_.empty() || axes_.front().values.empty()) {
    throw StudyError(tablePath + ": a table of designs needs a header and a row at least");
  }
  // From here levelsOf() takes the same row in every column. The count is the number of rows and
  // not a product: two columns of 3 rows make 3 cases, where a grid would make 9.
  table_ = true;
  count_ = static_cast<int64_t>(axes_.front().values.size());
}

// Stands for the study as a whole: base text, load and axes. The "table" mark separates a table
// from a grid with equal axes, as they make different cases. The title and [select] are left out,
// so changing them keeps the fingerprint, but even a comment edited in the base file changes it.
std::string OperationStudy::fingerprint() const {
  Fingerprint f;
  f.add(baseText_);
  f.add("\nload=" + loadHash_);
  if (table_) f.add("\ntable");
  for (const OperationAxis& a : axes_) {
    f.add("\naxis " + a.path);
    for (const std::string& v : a.values) f.add(" " + v);
  }
  return f.hex();
}

}  // namespace sweep::operations

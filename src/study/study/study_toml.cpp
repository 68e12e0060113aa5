// A study file in TOML: [base] with all twelve values (or a case file), and
// [vary] with the values to vary.

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "support/nearest_name.h"
#include "study/study/conditions.h"
#include "study/study/study.h"
#include "study/study/value_forms.h"

namespace sweep {
namespace {

// The study file, for errors and for the text of each value.
class Source {
 public:
  // Splits the text at line feeds, so lines_[n - 1] is the line toml++ numbers n. A carriage
  // return stays at the end of its line; numberText stops there because it is no part of a number.
  Source(std::string path, const std::string& text) : path_(std::move(path)) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
  }

  [[noreturn]] void fail(const toml::source_region& at, const std::string& what) const {
    fail(at.begin, what);
  }
  [[noreturn]] void fail(const toml::source_position& at, const std::string& what) const {
    // Gives "path:line:column: what", the form in which the other two overloads report as well,
    // since both end up here.
    throw StudyError(path_ + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
                     ": " + what);
  }
  [[noreturn]] void fail(const toml::node& at, const std::string& what) const {
    fail(at.source(), what);
  }

  // The text of the number that starts at `at`, underscores taken out: a
  // real must be rounded once, from its own decimal text.
  std::string numberText(const toml::source_position& at) const {
    // A line of 0 is toml++'s mark for a node without a source. The empty text sends valueText to
    // its fallback, the printed double.
    if (at.line == 0 || at.line > lines_.size()) return {};
    const std::string& line = lines_[at.line - 1];
    // Columns count characters, not bytes. The values of a list come in
    // order along a line, so the walk goes on from the last one: a long
    // line is walked once, not once per value.
    if (cursor_.line != at.line || cursor_.column > at.column) cursor_ = {at.line, 1, 0};
    size_t byte = cursor_.byte;
    // One turn passes one character: its first byte here, then the UTF-8 continuation bytes
    // (10xxxxxx) below. In the line "é" = 1, quotes included, the 1 stands in column 7 but at byte
    // index 7, not 6, because é takes two bytes.
    for (size_t column = cursor_.column; column < at.column && byte < line.size(); ++column) {
      ++byte;
      while (byte < line.size() && (static_cast<unsigned char>(line[byte]) & 0xC0) == 0x80) ++byte;
    }
    // The cursor keeps the start of the number, not its end, so asking again for the same position
    // still finds it without a restart.
    cursor_ = {at.line, at.column, byte};
    std::string out;
    for (; byte < line.size(); ++byte) {
      const char c = line[byte];
      if (c == '_') continue;
      // The first character that cannot belong to a decimal number ends the text: "1_000.5, 2"
      // gives "1000.5". Infinities and NaN would give no usable text, but valueText has refused
      // them before it calls this.
      if (std::string_view("+-0123456789.eE").find(c) == std::string_view::npos) break;
      out.push_back(c);
    }
    return out;
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> lines_;
  struct Cursor {
    size_t line = 0, column = 1, byte = 0;
  };
  // Mutable because the readers take the Source as const. It is shared state: two threads calling
  // numberText on one Source would race on it.
  mutable Cursor cursor_;  // where numberText last stood
};

const tssim::CaseField& fieldOf(int index) {
  return tssim::caseFields()[static_cast<size_t>(index)];
}

// Maps a key to its index among the case fields, the index used for the texts and axes further
// down. An unknown name does not return: fail throws.
int fieldIndex(const Source& src, const toml::key& key) {
  const auto index = tssim::caseFieldIndex(key.str());
  if (!index) {
    std::vector<std::string_view> names;
    for (const tssim::CaseField& f : tssim::caseFields()) names.push_back(f.name);
    // Not a case field, but [vary] accepts it, so a misspelling of it should get a suggestion too.
    names.emplace_back("model");
    src.fail(key.source(), "unknown name '" + std::string(key.str()) + "'" +
                               tssim::support::didYouMean(key.str(), names));
  }
  return *index;
}

// Takes an integer as well as a real, so 2 and 2.0 are both good for a real field. TOML can write
// inf and nan as numbers, hence the separate check for finiteness.
double finiteNumber(const Source& src, const toml::node& node, const std::string& what) {
  std::optional<double> v;
  if (const auto* f = node.as_floating_point()) v = f->get();
  if (const auto* i = node.as_integer()) v = static_cast<double>(i->get());
  if (!v) src.fail(node, what + " must be a number");
  if (!std::isfinite(*v)) src.fail(node, what + " is not finite");
  return *v;
}

// Strict about the type: 5.0 is refused rather than converted, even though it is whole.
int64_t integerOf(const Source& src, const toml::node& node, const std::string& what) {
  const auto* i = node.as_integer();
  if (i == nullptr) src.fail(node, what + " must be an integer");
  return i->get();
}

// One value as a case file holds it.
std::string valueText(const Source& src, const toml::node& node, int field) {
  const tssim::CaseField& f = fieldOf(field);
  const std::string name(f.name);
  if (f.integer) return std::to_string(integerOf(src, node, name));
  // Called for integers too, as it holds the type and finiteness checks. The double is also what
  // the source text is compared with below.
  const double v = finiteNumber(src, node, name);
  // Written from the int64 itself: above 2^53 the double in v may already be rounded.
  if (node.is_integer()) return std::to_string(node.as_integer()->get());
  std::string text = src.numberText(node.source().begin);
  // The text must be the number toml++ read; anything else would be a fault
  // of ours, and the double is then the best there is.
  if (text.empty() || std::strtod(text.c_str(), nullptr) != v) {
    char buffer[32];
    // 17 significant digits are enough to read the same double back. The longest such text has 24
    // characters, so the buffer holds it.
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    text = buffer;
  }
  return text;
}

// Callers with a range use this on the computed count, before the values exist, so a huge range is
// refused without first filling memory. A count equal to maxCases is allowed.
void checkCount(const Source& src, const toml::node& at, int64_t count, int64_t maxCases) {
  if (count > maxCases) {
    src.fail(at, "more than " + std::to_string(maxCases) + " cases (allow them with --max-cases)");
  }
}

std::vector<std::string> listTexts(const Source& src, const toml::array& list, int field,
                                   int64_t maxCases) {
  // An axis without values would make the product of the axes 0, a study with no cases, which the
  // upper limit alone would let through.
  if (list.empty()) src.fail(list, "an empty list");
  checkCount(src, list, static_cast<int64_t>(list.size()), maxCases);
  std::vector<std::string> out;
  for (const toml::node& element : list) out.push_back(valueText(src, element, field));
  return out;
}

// { from, to, count }, { from, to, step }, { from, to, count, scale = "log" }.
std::vector<std::string> formTexts(const Source& src, const toml::table& form, int field,
                                   int64_t maxCases) {
  const tssim::CaseField& f = fieldOf(field);
  // Names are checked first, so that a misspelled "cout" is reported as such and not as a missing
  // 'count'.
  for (const auto& [key, node] : form) {
    if (key != "from" && key != "to" && key != "count" && key != "step" && key != "scale") {
      src.fail(key.source(), "unknown name '" + std::string(key.str()) + "' in a range");
    }
  }
  const toml::node* from = form.get("from");
  const toml::node* to = form.get("to");
  const toml::node* count = form.get("count");
  const toml::node* step = form.get("step");
  const toml::node* scale = form.get("scale");
  if (from == nullptr || to == nullptr) src.fail(form, "a range needs 'from' and 'to'");
  // The two null tests are equal when both keys are given or neither is; both are errors.
  if ((count == nullptr) == (step == nullptr)) {
    src.fail(form, "a range needs either 'count' or 'step'");
  }
  bool log = false;
  if (scale != nullptr) {
    const auto* s = scale->as_string();
    if (s == nullptr || (s->get() != "log" && s->get() != "linear")) {
      src.fail(*scale, "scale must be \"log\" or \"linear\"");
    }
    log = s->get() == "log";
    // A log scale multiplies by a constant ratio, so a fixed difference between values has no
    // meaning there.
    if (log && count == nullptr) src.fail(*scale, "a log scale needs 'count'");
  }
  std::vector<std::string> out;
  if (f.integer) {
    // Values spread by 'count' need not be whole: 10 to 20 in 4 values would need 13.33. So an
    // integer field takes 'step', and scale = "linear" changes nothing.
    if (step == nullptr || log) {
      src.fail(form, std::string(f.name) + " takes a list of integers or { from, to, step }");
    }
    const int64_t a = integerOf(src, *from, "from");
    const int64_t b = integerOf(src, *to, "to");
    const int64_t s = integerOf(src, *step, "step");
    // The step must point from a to b: 10 to 4 needs a negative step, and -2 gives 10, 8, 6, 4.
    // With a equal to b either sign will do and gives the one value. Refusing 0 also keeps the
    // count below from dividing by it.
    if (s == 0 || (b != a && (b > a) != (s > 0))) {
      src.fail(*step, "a step of 0 or of the wrong sign");
    }
    checkCount(src, form, integerStepValueCount(a, b, s), maxCases);
    // The last value may pass 'to' by less than half a step. With step 4 from 10, 'to' = 20 gives
    // 10, 14, 18, since 22 is exactly half a step beyond; 'to' = 21 adds 22.
    for (int64_t v : integerStepValues(a, b, s)) out.push_back(std::to_string(v));
    return out;
  }
  const double a = finiteNumber(src, *from, "from");
  const double b = finiteNumber(src, *to, "to");
  std::vector<double> values;
  if (count != nullptr) {
    const int64_t n = integerOf(src, *count, "count");
    // A count of 1 is allowed and gives 'from' alone; linearValues and logValues treat it apart
    // because they divide by count - 1.
    if (n < 1) src.fail(*count, "count below 1");
    checkCount(src, form, n, maxCases);
    if (log) {
      // Both ends must have the same sign and neither may be 0, so that to / from is a positive
      // ratio. 1 to 100 in 3 values gives 1, 10, 100; -1 to -100 gives the same values negated.
      if (!((a > 0 && b > 0) || (a < 0 && b < 0))) src.fail(form, "a log scale through zero");
      values = logValues(a, b, n);
    } else {
      // Both ends are included: 0 to 1 in 5 values gives 0, 0.25, 0.5, 0.75, 1.
      values = linearValues(a, b, n);
    }
  } else {
    const double s = finiteNumber(src, *step, "step");
    // The same rule as for integers. NaN cannot slip through these comparisons, as finiteNumber
    // has refused it.
    if (s == 0 || (b != a && (b > a) != (s > 0))) {
      src.fail(*step, "a step of 0 or of the wrong sign");
    }
    // The count allows half a step of slack, so rounding does not lose the end. For 0 to 0.3 by
    // 0.1 the quotient is just under 3; adding 0.5, rounding up and taking 1 off gives 3, hence
    // four values with 0.3 among them.
    checkCount(src, form, stepValueCount(a, b, s), maxCases);
    values = stepValues(a, b, s);
  }
  out.reserve(values.size());  // an axis may hold millions of values
  for (double v : values) {
    // The value is narrowed to float by realText, so its range is tested as a float first: 1e39 is
    // finite as a double but not in single precision.
    if (!std::isfinite(static_cast<float>(v))) src.fail(form, "a value beyond single precision");
    // Generated values get the shortest text of their float, unlike list values, which keep the
    // decimal text written in the file.
    out.push_back(realText(v));
  }
  return out;
}

// Serves both the top-level model and the elements of a varied list. A node that is not a string
// and an unknown name end in the same error.
tssim::Model modelOf(const Source& src, const toml::node& node) {
  const auto* text = node.as_string();
  const std::optional<tssim::Model> m =
      text != nullptr ? tssim::modelFromKey(text->get()) : std::nullopt;
  if (!m) src.fail(node, "a model is \"seed\" or \"conserving\"");
  return *m;
}

// Reads steps = { stability = ..., courant = ... }. A courant left out keeps the default of
// StabilityRule; stability must be given, which `has` records because the value alone could not
// tell.
StabilityRule stabilityRule(const Source& src, const toml::table& t) {
  StabilityRule rule;
  bool has = false;
  for (const auto& [key, node] : t) {
    if (key == "stability") {
      rule.stability = finiteNumber(src, node, "stability");
      has = true;
    } else if (key == "courant") {
      rule.courant = finiteNumber(src, node, "courant");
    } else {
      src.fail(key.source(), "unknown name '" + std::string(key.str()) + "' in steps");
    }
  }
  if (!has) src.fail(t, "steps as a table needs 'stability'");
  if (!(rule.stability > 0)) src.fail(*t.get("stability"), "stability must be above 0");
  if (!(rule.courant > 0)) src.fail(*t.get("courant"), "courant must be above 0");
  return rule;
}

// The keys of a table in the order they stand in the file (toml++ keeps
// them sorted by name).
std::vector<std::pair<const toml::key*, const toml::node*>> inSourceOrder(const toml::table& t) {
  std::vector<std::pair<const toml::key*, const toml::node*>> out;
  for (const auto& [key, node] : t) out.emplace_back(&key, &node);
  // Orders by line, then column. The axes of the study follow this order, and of several faulty
  // keys the one nearest the top is reported.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.first->source().begin < b.first->source().begin;
  });
  return out;
}

// A charge's hours in [base]: a number above 0, as its text.
std::string chargeHoursText(const Source& src, const toml::node& node) {
  const std::optional<double> v = node.value<double>();
  // Written as !(v > 0) so that NaN fails as well. An integer such as 8 is accepted, since
  // value<double>() converts it.
  if (!v || !(*v > 0) || !std::isfinite(*v)) {
    src.fail(node, "charge_hours takes hours above 0 (the flow is the tank volume over them)");
  }
  char text[32];
  // to_chars gives the shortest text that reads back as the same double, so 8.0 becomes "8". It
  // writes no terminating zero, so `end` has to bound the string.
  const auto [end, error] = std::to_chars(text, text + sizeof text, *v);
  return std::string(text, error == std::errc() ? end : text);
}

// [select]: count = 10, by = "Etas", ascending = false,
// where = ["water_depth <= 8", ...].
StudySelect selectOf(const Source& src, const toml::node& node) {
  // Keys that are left out keep the defaults of StudySelect; this function runs only when the file
  // has a select entry.
  const toml::table* table = node.as_table();
  if (table == nullptr) src.fail(node, "select must be a table");
  StudySelect out;
  for (const auto& [key, value] : *table) {
    if (key == "count") {
      const auto n = value.value<int64_t>();
      // value<int64_t>() can convert a real that is whole, so is_integer() is what refuses 10.0.
      if (!value.is_integer() || !n || *n < 1)
        src.fail(value, "count takes a whole number, 1 or more");
      out.count = *n;
    } else if (key == "by") {
      const auto by = value.value<std::string>();
      if (!by || !isRankableColumn(*by)) src.fail(value, "by takes " + rankableColumnsTold());
      out.by = *by;
    } else if (key == "ascending") {
      const auto up = value.value<bool>();
      if (!value.is_boolean() || !up) src.fail(value, "ascending takes true or false");
      out.ascending = *up;
    } else if (key == "where") {
      const toml::array* list = value.as_array();
      if (list == nullptr) src.fail(value, "where takes a list of conditions");
      for (const toml::node& w : *list) {
        const auto text = w.value<std::string>();
        if (!w.is_string()) src.fail(w, "a condition is a string, \"water_depth <= 8\"");
        try {
          // Parsed only to find errors now, while the position in the study file is known; the
          // result is dropped and the text is stored. A ConditionError becomes a StudyError
          // pointing at this string.
          parseCondition(*text);
        } catch (const ConditionError& e) {
          src.fail(w, e.what());
        }
        out.where.push_back(*text);
      }
    } else {
      src.fail(key.source(), "unknown name '" + std::string(key.str()) +
                                 "' in [select] (count, by, ascending and where are known)");
    }
  }
  return out;
}

}  // namespace

// Works in a fixed order: parse, check the top-level names, fill the base values from the case
// file and then from [base], build the axes, and assemble the study. Later steps rely on earlier
// ones: the axes need to know whether steps is a stability rule, and the check for missing values
// must follow each source that can supply one.
Study loadTomlStudy(const std::string& path, int64_t maxCases) {
  const std::string text = readStudyText(path);
  // Built from the same text the parser gets, so the positions toml++ reports match the stored
  // lines.
  const Source src(path, text);
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    // "diffusivity = 0,36": a comma for the decimal point, which TOML
    // reads as the end of a value.
    const auto line = static_cast<size_t>(e.source().begin.line);
    std::istringstream lines(text);
    std::string at;
    // The loop has no body: it leaves the line of the error in `at`.
    for (size_t i = 0; i < line && std::getline(lines, at); ++i) {
    }
    const size_t equals = at.find('=');
    if (equals != std::string::npos) {
      std::string value = at.substr(equals + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      // Cuts the value at a blank, a comment or a carriage return, so "0,36 # m2/s" is reduced to
      // "0,36".
      value = value.substr(0, value.find_first_of(" \t#\r"));
      std::string point = value;
      std::replace(point.begin(), point.end(), ',', '.');
      char* end = nullptr;
      std::strtod(point.c_str(), &end);
      // The hint is given only if swapping commas for points changed the value and strtod then
      // read the whole of it. "0,36" passes as "0.36"; "1,2,3" becomes "1.2.3", is not read to its
      // end, and gets the parser's own message.
      if (point != value && !point.empty() && end == point.c_str() + point.size()) {
        src.fail(e.source(), "'" + value + "' has a comma for the decimal point: write " + point);
      }
    }
    src.fail(e.source(), std::string(e.description()));
  }
  for (const auto& [key, node] : root) {
    static constexpr std::string_view kKnown[] = {"title", "model", "turnovers",
                                                  "base",  "vary",  "select"};
    // Without this check a misspelled table name would be ignored, and the study would run without
    // what it asks for.
    if (std::find(std::begin(kKnown), std::end(kKnown), key.str()) == std::end(kKnown)) {
      src.fail(key.source(), "unknown name '" + std::string(key.str()) + "'" +
                                 tssim::support::didYouMean(key.str(), kKnown));
    }
  }
  std::string title;
  if (const toml::node* t = root.get("title")) {
    if (!t->is_string()) src.fail(*t, "title must be a string");
    title = t->as_string()->get();
  }
  std::optional<tssim::Model> model;
  if (const toml::node* m = root.get("model")) model = modelOf(src, *m);
  int32_t turnovers = tssim::kDefaultTurnovers;
  if (const toml::node* t = root.get("turnovers")) {
    const auto* v = t->as_integer();
    // The upper bound also guarantees that the cast to int32_t below keeps the value.
    if (v == nullptr || v->get() < 1 || v->get() > 100) {
      src.fail(*t,
               "turnovers takes a whole number from 1 to 100 (the conserving model's most "
               "turnovers while its outflow has not passed the supply limit)");
    }
    turnovers = static_cast<int32_t>(v->get());
  }
  const toml::table* base = root["base"].as_table();
  // There is no node to point at, so the error names the start of the file. A base that is not a
  // table ends here too.
  if (base == nullptr) src.fail(toml::source_position{1, 1}, "the table [base] is missing");

  // Indexed by case field, in step with `given`, which records the fields that have a value so
  // far.
  std::array<std::string, tssim::kCaseFieldCount> texts;
  std::array<bool, tssim::kCaseFieldCount> given{};
  std::optional<StabilityRule> steps;
  std::vector<std::string> baseNotes;
  if (const toml::node* file = base->get("file")) {
    if (!file->is_string()) src.fail(*file, "file must be a string");
    std::filesystem::path casePath(file->as_string()->get());
    // A relative path is taken from the folder of the study file, not from the working directory,
    // so the study can be started from anywhere.
    if (casePath.is_relative()) casePath = std::filesystem::path(path).parent_path() / casePath;
    const tssim::CaseReading reading = tssim::readCaseFile(casePath.string());
    if (reading.refusal) {
      src.fail(*file, casePath.string() + ": " + std::string(reading.refusal->key()));
    }
    // The case file is read before the other keys of [base], whatever their order, so that those
    // keys can override single values of it.
    for (int i = 0; i < tssim::kCaseFieldCount; ++i) {
      texts[static_cast<size_t>(i)] = tssim::caseFieldText(reading.values, i);
    }
    for (const tssim::ReadingNote& n : reading.notes) {
      baseNotes.push_back(casePath.string() + ":" + std::to_string(n.line) + ":" +
                          std::to_string(n.column) + ": " + n.message());
    }
    given.fill(true);
  }
  // charge_hours in place of flow_rate: each case's flow is its volume over
  // them. Given in [base] or varied, the flow is not given.
  std::optional<std::string> baseHours;
  // Looked up before [vary] is read, because varying the hours already excuses a missing flow_rate
  // in [base]. If vary is not a table this stays null and the error comes later.
  const toml::node* varyHours = nullptr;
  if (const toml::table* vary = root["vary"].as_table()) varyHours = vary->get("charge_hours");
  for (const auto& [key, node] : inSourceOrder(*base)) {
    if (key->str() == "file") continue;
    if (key->str() == "charge_hours") {
      baseHours = chargeHoursText(src, *node);
      continue;
    }
    const int field = fieldIndex(src, *key);
    // Field 2 is steps. As a table it is a rule and not a number: the rule travels in `steps` to
    // Study::factorial, and texts[2] gets a plain number to fill its place.
    if (field == 2 && node->is_table()) {
      steps = stabilityRule(src, *node->as_table());
      texts[2] = "5";
    } else {
      texts[static_cast<size_t>(field)] = valueText(src, *node, field);
    }
    given[static_cast<size_t>(field)] = true;
  }
  if (baseHours || varyHours != nullptr) {
    const toml::node* flow = base->get("flow_rate");
    // With a case file a flow is there in any case, so the conflict is raised only when [base]
    // stands alone. The hours then take precedence, as texts[6] is overwritten below.
    if (flow != nullptr && base->get("file") == nullptr) {
      src.fail(*flow, "give flow_rate or charge_hours, not both (the flow follows from the "
                      "charge's hours)");
    }
    if (const toml::table* vary = root["vary"].as_table(); vary && vary->get("flow_rate")) {
      src.fail(*vary->get("flow_rate"),
               "flow_rate is varied beside charge_hours: vary one of them (the flow follows "
               "from the charge's hours)");
    }
    texts[6] = "0";  // each case's own, from its hours
    given[6] = true;
  }
  // Runs after the case file, the keys of [base] and the hours have marked their fields. Index 6
  // is the flow, the one value with a second way to give it, hence the longer message.
  for (int i = 0; i < tssim::kCaseFieldCount; ++i) {
    if (!given[static_cast<size_t>(i)]) {
      src.fail(*base, "the base value '" + std::string(fieldOf(i).name) + "' is missing" +
                          (i == 6 ? " (or give charge_hours, the flow following from them)" : ""));
    }
  }

  std::vector<Axis> axes;
  if (const toml::node* varyNode = root.get("vary")) {
    const toml::table* vary = varyNode->as_table();
    if (vary == nullptr) src.fail(*varyNode, "vary must be a table");
    // The number of cases is the product of the axis lengths: axes of 3, 4 and 2 values make 24.
    int64_t count = 1;
    for (const auto& [key, node] : inSourceOrder(*vary)) {
      if (key->str() == "model") {
        const toml::array* list = node->as_array();
        if (list == nullptr || list->empty()) src.fail(*node, "model takes a list of models");
        Axis axis{"model", kModelAxisField, {}};
        for (const toml::node& element : *list) {
          // The name is read and written back from the model, so the axis holds the key that
          // modelKey gives.
          axis.texts.emplace_back(tssim::modelKey(modelOf(src, element)));
        }
        count *= static_cast<int64_t>(axis.texts.size());  // at most a few models
        checkCount(src, *vary, count, maxCases);
        axes.push_back(std::move(axis));
        // Skips the numeric handling below: strtod would read both model names as 0 and report
        // them as a value given twice.
        continue;
      }
      const bool hours = key->str() == "charge_hours";
      const int field = hours ? kChargeHoursAxisField : fieldIndex(src, *key);
      // The two would contradict each other: the rule sets the steps of a case, and an axis would
      // set them as well.
      if (field == 2 && steps) src.fail(*node, "steps is given by its stability in [base]");
      Axis axis{std::string(key->str()), field, {}};
      const int asField = hours ? 6 : field;  // hours are read as the flow's reals are
      if (const toml::array* list = node->as_array()) {
        axis.texts = listTexts(src, *list, asField, maxCases);
      } else if (const toml::table* form = node->as_table()) {
        axis.texts = formTexts(src, *form, asField, maxCases);
      } else {
        src.fail(*node, "a value to vary is a list or { from, to, count } or { from, to, step }");
      }
      // A product beyond int64 is more than any limit: it must not wrap.
      if (__builtin_mul_overflow(count, static_cast<int64_t>(axis.texts.size()), &count)) {
        src.fail(*vary,
                 "more than " + std::to_string(maxCases) + " cases (allow them with --max-cases)");
      }
      // Tested after each axis, so a study that is too large stops before the remaining axes are
      // expanded.
      checkCount(src, *vary, count, maxCases);
      // A value given twice (as tssim reads it) would run the same cases
      // twice.
      std::vector<std::pair<float, size_t>> read;
      for (size_t i = 0; i < axis.texts.size(); ++i) {
        // Compared as floats, so texts that differ can still collide: 0.1 and 0.10000000001 are
        // the same float and count as one value given twice.
        read.emplace_back(static_cast<float>(std::strtod(axis.texts[i].c_str(), nullptr)), i);
      }
      // Sorting brings equal values together, so comparing neighbours is enough even for a long
      // axis; the index carried along still tells where each value stood.
      std::sort(read.begin(), read.end());
      for (size_t k = 1; k < read.size(); ++k) {
        if (read[k].first != read[k - 1].first) continue;
        const size_t first = std::min(read[k].second, read[k - 1].second);
        const size_t second = std::max(read[k].second, read[k - 1].second);
        // Positions are told from 1. For [1, 2, 1.0] the sorted pairs are (1, 0), (1, 2), (2, 1),
        // and the message names values 1 and 3.
        src.fail(*node, axis.name + " holds " + axis.texts[first] + " twice (values " +
                            std::to_string(first + 1) + " and " + std::to_string(second + 1) +
                            "): give each value once");
      }
      if (hours) {
        for (const std::string& t : axis.texts) {
          // The hours were read by the rules for a flow, which ask only for finite numbers, so the
          // sign is tested here. A range that starts at 0 fails too, as its first value is 0.
          if (!(std::strtod(t.c_str(), nullptr) > 0)) {
            src.fail(*node, "charge_hours are hours above 0, not " + t);
          }
        }
      }
      axes.push_back(std::move(axis));
    }
  }
  // Takes over the axes, which must not be used after this call. The setters below then add what
  // the factorial call does not receive.
  Study study = Study::factorial(title, texts, std::move(axes), steps, model);
  // Set only when [base] gives the hours; varied hours reach the study as an axis instead.
  if (baseHours) study.setBaseChargeHours(*baseHours);
  if (const toml::node* selectNode = root.get("select")) {
    study.setSelect(selectOf(src, *selectNode));
  }
  // Empty unless [base] named a case file whose reading left notes.
  study.setReadingNotes(std::move(baseNotes));
  study.setTurnovers(turnovers);
  return study;
}

}  // namespace sweep

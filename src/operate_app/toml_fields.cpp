/*
 * Takes typed values out of a parsed TOML table and turns each fault into an OperationError with
 * the file, line and column. The field functions share one pattern: look the key up, decide what a
 * missing key means, and check the kind before converting. Their faults go through failAt(), which
 * throws, so the code after such a call can rely on the check. They keep no state and can be
 * called in any order.
 */
#include "operate_app/toml_fields.h"

#include <cmath>

#include "operate_app/timed_csv.h"

namespace operate_app {

void failAt(const std::string& path, const toml::source_region& at, const std::string& what) {
  throw OperationError(path + ":" + std::to_string(at.begin.line) + ":" +
                       std::to_string(at.begin.column) + ": " + what);
}

std::string kindOf(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "a whole number";
    case toml::node_type::floating_point:
      return "a number";
    case toml::node_type::boolean:
      return "true or false";
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    // Dates, times and date-times share this answer.
    default:
      return "a date or time";
  }
}

double finiteField(const std::string& path, const toml::node& n, const std::string& what) {
  if (!n.is_number()) failAt(path, n.source(), what + " must be a number, not " + kindOf(n));
  // If the conversion yields nothing, NaN takes its place, so the next check refuses it together
  // with a nan or inf written in the file.
  const double v = n.value<double>().value_or(std::nan(""));
  if (!std::isfinite(v)) failAt(path, n.source(), what + " must be a finite number");
  return v;
}

double numberField(const std::string& path, const toml::table& t, const std::string& key,
                   std::optional<double> otherwise) {
  const toml::node* n = t.get(key);
  if (n == nullptr) {
    // The fallback is returned as it is, without the finite check.
    if (otherwise) return *otherwise;
    // A missing key has no position of its own, so the message points at the table.
    failAt(path, t.source(), "a table here needs " + key);
  }
  return finiteField(path, *n, key);
}

std::optional<std::string> textField(const std::string& path, const toml::table& t,
                                     const std::string& key) {
  const toml::node* n = t.get(key);
  if (n == nullptr) return std::nullopt;
  if (!n->is_string()) failAt(path, n->source(), key + " must be a string, not " + kindOf(*n));
  return n->value<std::string>();
}

const toml::table* tableField(const std::string& path, const toml::table& t,
                              const std::string& key) {
  const toml::node* n = t.get(key);
  if (n == nullptr) return nullptr;
  if (!n->is_table()) {
    failAt(path, n->source(), key + " must be a table ([" + key + "]), not " + kindOf(*n));
  }
  return n->as_table();
}

// Stops at the first unknown name and points at the key itself, which catches a misspelt optional
// field that would otherwise count as missing.
void onlyKnownFields(const std::string& path, const toml::table& t,
                     std::initializer_list<const char*> known) {
  for (const auto& [key, node] : t) {
    bool found = false;
    for (const char* k : known) found = found || key.str() == k;
    if (!found) {
      std::string list;
      for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
      failAt(path, key.source(),
             "unknown name '" + printable(key.str()) + "' (known: " + list + ")");
    }
  }
}

}  // namespace operate_app

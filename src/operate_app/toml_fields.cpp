#include "operate_app/toml_fields.h"

namespace operate_app {

void failAt(const std::string& path, const toml::source_region& at, const std::string& what) {
  throw OperationError(path + ":" + std::to_string(at.begin.line) + ":" +
                       std::to_string(at.begin.column) + ": " + what);
}

double numberField(const std::string& path, const toml::table& t, const std::string& key,
                   std::optional<double> otherwise) {
  const toml::node* n = t.get(key);
  if (n == nullptr) {
    if (otherwise) return *otherwise;
    failAt(path, t.source(), "a table here needs " + key);
  }
  if (const auto v = n->value<double>()) return *v;
  failAt(path, n->source(), key + " must be a number");
}

void onlyKnownFields(const std::string& path, const toml::table& t,
               std::initializer_list<const char*> known) {
  for (const auto& [key, node] : t) {
    bool found = false;
    for (const char* k : known) found = found || key.str() == k;
    if (!found) {
      std::string list;
      for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
      failAt(path, key.source(),
           "unknown name '" + std::string(key.str()) + "' (known: " + list + ")");
    }
  }
}

}  // namespace operate_app

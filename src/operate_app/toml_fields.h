#pragma once
// The operation file's fields: a fault is an OperationError
// "FILE:LINE:COLUMN: what".

#include <toml++/toml.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "operate_app/operation_file.h"

namespace operate_app {

[[noreturn]] void failAt(const std::string& path, const toml::source_region& at,
                         const std::string& what);
// The number `key` of `t`; `otherwise` where it is missing, or a fault.
double numberField(const std::string& path, const toml::table& t, const std::string& key,
                   std::optional<double> otherwise = std::nullopt);
// Every name of `t` is one of `known`, or a fault listing them.
void onlyKnownFields(const std::string& path, const toml::table& t,
                     std::initializer_list<const char*> known);

}  // namespace operate_app

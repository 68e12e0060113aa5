#pragma once
// The operation file's fields: a fault is an OperationError
// "FILE:LINE:COLUMN: what". A key of the wrong type is a fault (never taken
// as its default), and so is a number that is not finite.

#include <toml++/toml.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "operate_app/operation_file.h"

namespace operate_app {

[[noreturn]] void failAt(const std::string& path, const toml::source_region& at,
                         const std::string& what);
// "a string", "a whole number", ...: what a node holds, for the messages.
std::string kindOf(const toml::node& n);
// The finite number `n` holds (a whole number or a real), `what` naming it.
double finiteField(const std::string& path, const toml::node& n, const std::string& what);
// The number `key` of `t`; `otherwise` where it is missing, or a fault.
double numberField(const std::string& path, const toml::table& t, const std::string& key,
                   std::optional<double> otherwise = std::nullopt);
// The string `key` of `t`; nothing where it is missing.
std::optional<std::string> textField(const std::string& path, const toml::table& t,
                                     const std::string& key);
// The table `key` of `t`; null where it is missing.
const toml::table* tableField(const std::string& path, const toml::table& t,
                              const std::string& key);
// Every name of `t` is one of `known`, or a fault listing them.
void onlyKnownFields(const std::string& path, const toml::table& t,
                     std::initializer_list<const char*> known);

}  // namespace operate_app

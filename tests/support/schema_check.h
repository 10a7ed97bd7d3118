#pragma once
// Checks a value against the part of JSON Schema the tools' output schemas use: type,
// properties, required, enum, const, minimum, maximum, if/then/else. A keyword outside that
// part is reported, so a schema cannot grow past what the check understands unnoticed. The
// end-to-end tests check the same values with the official clients' own validators.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorvel::testing {

inline bool has_type(const nlohmann::json& value, const std::string& type) {
  if (type == "object") return value.is_object();
  if (type == "string") return value.is_string();
  if (type == "integer") return value.is_number_integer();
  if (type == "number") return value.is_number();
  if (type == "boolean") return value.is_boolean();
  return false;
}

/// Every way `value` breaks `schema`, each naming where; empty when it fits.
inline std::vector<std::string> schema_violations(const nlohmann::json& schema,
                                                  const nlohmann::json& value,
                                                  const std::string& at = "$") {
  std::vector<std::string> found;
  auto add = [&](const std::vector<std::string>& more) {
    found.insert(found.end(), more.begin(), more.end());
  };
  for (const auto& [keyword, rule] : schema.items()) {
    if (keyword == "type") {
      if (!has_type(value, rule)) found.push_back(at + " is not of type " + rule.dump());
    } else if (keyword == "required") {
      for (const auto& key : rule) {
        if (!value.is_object() || !value.contains(key))
          found.push_back(at + " lacks " + key.dump());
      }
    } else if (keyword == "properties") {
      for (const auto& [key, sub] : rule.items()) {
        if (value.is_object() && value.contains(key)) {
          add(schema_violations(sub, value[key], at + "." + key));
        }
      }
    } else if (keyword == "enum") {
      if (std::find(rule.begin(), rule.end(), value) == rule.end()) {
        found.push_back(at + " is not one of " + rule.dump());
      }
    } else if (keyword == "const") {
      if (value != rule) found.push_back(at + " is not " + rule.dump());
    } else if (keyword == "minimum" || keyword == "maximum") {
      const bool low = keyword == "minimum";
      if (value.is_number() && (low ? value < rule : value > rule)) {
        found.push_back(at + " breaks " + keyword + " " + rule.dump());
      }
    } else if (keyword == "if") {
      const bool holds = schema_violations(rule, value, at).empty();
      const char* branch = holds ? "then" : "else";
      if (schema.contains(branch)) add(schema_violations(schema[branch], value, at));
    } else if (keyword != "then" && keyword != "else" && keyword != "description") {
      found.push_back(at + ": the check does not know the keyword " + keyword);
    }
  }
  return found;
}

}  // namespace quorvel::testing

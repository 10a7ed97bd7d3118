#pragma once
// The argument checks the tools share.

#include <nlohmann/json.hpp>
#include <string>

#include "platform/error.h"
#include "server/handlers/prepared_call.h"
#include "translation/request.h"

namespace quorvel {

/// The member `key` of `arguments` when `arguments` is an object and the member a string.
inline const std::string* string_argument(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return nullptr;
  auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

/// The request for the "to" and "glossary" arguments shared by both tools; without a
/// glossary argument, the default one.
Result<TranslationRequest> validate_target(const nlohmann::json& arguments,
                                           const CallDefaults& defaults);

}  // namespace quorvel

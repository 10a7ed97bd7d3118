#include "server/handlers/arguments.h"

#include "translation/glossary/glossary.h"
#include "translation/jobs.h"

namespace quorvel {

namespace {

// The glossary argument, else the default glossary, read now: a bad file fails the call before
// anything is translated.
Result<void> glossary_argument(const nlohmann::json& arguments, const CallDefaults& defaults,
                               TranslationRequest& request) {
  const std::string* given = string_argument(arguments, "glossary");
  const std::optional<std::string> path = given ? *given : defaults.glossary;
  if (!path || path->empty()) return {};
  return attach_glossary(request, *path);
}

}  // namespace

Result<TranslationRequest> validate_target(const nlohmann::json& arguments,
                                           const CallDefaults& defaults) {
  auto to = arguments.is_object() ? arguments.find("to") : arguments.end();
  if (!arguments.is_object() || to == arguments.end() || !to->is_string()) {
    return fail(ErrorKind::invalid_argument, "missing required argument: to");
  }
  const auto& tag = to->get_ref<const std::string&>();
  if (auto known = check_target_tag(tag); !known) return std::unexpected(known.error());
  TranslationRequest request{tag, std::nullopt};
  if (auto glossary = glossary_argument(arguments, defaults, request); !glossary) {
    return std::unexpected(glossary.error());
  }
  return request;
}

}  // namespace quorvel

#include "server/handlers/arguments.h"

#include "translation/jobs.h"

namespace quorvel {

Result<TranslationRequest> validate_target(const nlohmann::json& arguments) {
  auto to = arguments.is_object() ? arguments.find("to") : arguments.end();
  if (!arguments.is_object() || to == arguments.end() || !to->is_string()) {
    return fail(ErrorKind::invalid_argument, "missing required argument: to");
  }
  const auto& tag = to->get_ref<const std::string&>();
  if (auto known = check_target_tag(tag); !known) return std::unexpected(known.error());
  return TranslationRequest{tag, std::nullopt};
}

}  // namespace quorvel

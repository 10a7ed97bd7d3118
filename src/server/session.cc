#include "server/session.h"

#include <algorithm>

namespace quorvel {

std::string_view negotiate_protocol_version(const Json& requested) {
  if (requested.is_string()) {
    const auto& text = requested.get_ref<const std::string&>();
    auto found =
        std::find(SUPPORTED_PROTOCOL_VERSIONS.begin(), SUPPORTED_PROTOCOL_VERSIONS.end(), text);
    if (found != SUPPORTED_PROTOCOL_VERSIONS.end()) return *found;
  }
  return SUPPORTED_PROTOCOL_VERSIONS.back();
}

std::string_view SessionState::initialize(const Json& params) {
  const bool is_object = params.is_object();
  const Json none;
  auto field = [&](const char* key) -> const Json& {
    if (!is_object) return none;
    auto it = params.find(key);
    return it == params.end() ? none : *it;
  };
  const Json& capabilities = field("capabilities");
  client_tasks = capabilities.is_object() && capabilities.contains("tasks") &&
                 capabilities["tasks"].is_object();
  protocol_version = negotiate_protocol_version(field("protocolVersion"));
  return protocol_version;
}

ReplyShape SessionState::reply_shape() const {
  return {structured_results(), resource_links()};
}

}  // namespace quorvel

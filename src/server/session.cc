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

ReplyShape SessionState::reply_shape(const Json& server_info) const {
  return {structured_results(), resource_links(), per_request ? server_info : Json()};
}

Json all_protocol_versions() {
  Json versions = Json::array();
  for (auto it = PER_REQUEST_PROTOCOL_VERSIONS.rbegin(); it != PER_REQUEST_PROTOCOL_VERSIONS.rend();
       ++it) {
    versions.push_back(*it);
  }
  for (auto it = SUPPORTED_PROTOCOL_VERSIONS.rbegin(); it != SUPPORTED_PROTOCOL_VERSIONS.rend();
       ++it) {
    versions.push_back(*it);
  }
  return versions;
}

namespace {

const Json* request_meta(const Json& params) {
  if (!params.is_object()) return nullptr;
  auto meta = params.find("_meta");
  return meta != params.end() && meta->is_object() ? &*meta : nullptr;
}

}  // namespace

bool names_protocol_version(const Json& params) {
  const Json* meta = request_meta(params);
  return meta && meta->contains(PROTOCOL_VERSION_KEY);
}

Result<SessionState> request_state(const Json& params) {
  const Json* meta = request_meta(params);
  const Json none;
  const Json& version =
      meta && meta->contains(PROTOCOL_VERSION_KEY) ? (*meta)[PROTOCOL_VERSION_KEY] : none;
  const bool known =
      version.is_string() &&
      std::find(PER_REQUEST_PROTOCOL_VERSIONS.begin(), PER_REQUEST_PROTOCOL_VERSIONS.end(),
                version.get_ref<const std::string&>()) != PER_REQUEST_PROTOCOL_VERSIONS.end();
  if (!known) return fail(ErrorKind::unsupported_version, "Unsupported protocol version");
  auto capabilities = meta->find(CLIENT_CAPABILITIES_KEY);
  if (capabilities == meta->end() || !capabilities->is_object()) {
    return fail(ErrorKind::invalid_params,
                std::string("invalid params: _meta lacks the object ") + CLIENT_CAPABILITIES_KEY);
  }
  // Tasks are an extension in this revision, one this server does not offer: calls run as
  // plain calls, as the revision asks of a party that lacks an extension.
  return SessionState{.protocol_version = version.get<std::string>(), .per_request = true};
}

}  // namespace quorvel

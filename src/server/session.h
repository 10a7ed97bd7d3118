#pragma once
// What one connection has agreed with its client in initialize: the protocol revision and
// whether the client takes tasks. Behaviour that differs by revision asks this record, not
// the transport. The reader thread owns it; a call copies what it needs when it is queued.
//
// A request of the 2026-07-28 revision needs no initialize: it names its revision and the
// client's capabilities in its own _meta, and is answered by a record made from them alone.

#include <array>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "server/jsonrpc.h"
#include "server/reply_shape.h"

namespace quorvel {

/// The revisions initialize agrees on, oldest first; each is a date, so they sort as text.
/// initialize selects the older revisions' rules, so 2026-07-28 is never agreed there.
inline constexpr std::array<std::string_view, 4> SUPPORTED_PROTOCOL_VERSIONS = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};
/// The revisions a request may name in its _meta, answered with no initialize before it.
inline constexpr std::array<std::string_view, 1> PER_REQUEST_PROTOCOL_VERSIONS = {"2026-07-28"};

/// The _meta keys of a request that stands alone.
inline constexpr const char* PROTOCOL_VERSION_KEY = "io.modelcontextprotocol/protocolVersion";
inline constexpr const char* CLIENT_CAPABILITIES_KEY = "io.modelcontextprotocol/clientCapabilities";

/// Every revision this server speaks, newest first: what server/discover lists, and what a
/// request naming another one is told.
Json all_protocol_versions();

/// The revision to answer: `requested` when it is one this server speaks, the newest one
/// otherwise (a version from the future, an unknown one, none, or not a string).
std::string_view negotiate_protocol_version(const Json& requested);

struct SessionState {
  /// Empty until initialize: a client that never initializes gets the oldest behaviour.
  std::string protocol_version;
  /// The client announced tasks in its last initialize.
  bool client_tasks = false;
  /// Made from one request's _meta (2026-07-28): its results carry resultType and the
  /// server's name, and the methods that revision removed are unknown.
  bool per_request = false;

  /// Takes the params of an initialize (any JSON) and returns the version agreed on.
  std::string_view initialize(const Json& params);

  /// Tasks: the client announced them and the revision has them.
  bool offers_tasks() const { return client_tasks && at_least("2025-11-25"); }
  /// structuredContent and tools' outputSchema.
  bool structured_results() const { return at_least("2025-06-18"); }
  /// resource_link content items.
  bool resource_links() const { return at_least("2025-06-18"); }
  /// `server_info` ({name, version}) is named in results of a request that stands alone.
  ReplyShape reply_shape(const Json& server_info) const;

 private:
  bool at_least(std::string_view version) const {
    return !protocol_version.empty() && protocol_version >= version;
  }
};

/// Whether the request names its revision in _meta: then it stands alone, whatever came
/// before it on the connection.
bool names_protocol_version(const Json& params);

/// The record a request that stands alone is answered by. Fails with unsupported_version
/// when the revision it names is not one of PER_REQUEST_PROTOCOL_VERSIONS, and with
/// invalid_params when its _meta lacks the client's capabilities.
Result<SessionState> request_state(const Json& params);

}  // namespace quorvel

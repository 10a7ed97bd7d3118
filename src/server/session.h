#pragma once
// What one connection has agreed with its client in initialize: the protocol revision and
// whether the client takes tasks. Behaviour that differs by revision asks this record, not
// the transport. The reader thread owns it; a call copies what it needs when it is queued.

#include <array>
#include <string>
#include <string_view>

#include "server/jsonrpc.h"
#include "server/reply_shape.h"

namespace quorvel {

/// The revisions this server speaks, oldest first; each is a date, so they sort as text.
/// 2026-07-28 joins once its stateless requests and discovery are answered by its rules.
inline constexpr std::array<std::string_view, 4> SUPPORTED_PROTOCOL_VERSIONS = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};

/// The revision to answer: `requested` when it is one this server speaks, the newest one
/// otherwise (a version from the future, an unknown one, none, or not a string).
std::string_view negotiate_protocol_version(const Json& requested);

struct SessionState {
  /// Empty until initialize: a client that never initializes gets the oldest behaviour.
  std::string protocol_version;
  /// The client announced tasks in its last initialize.
  bool client_tasks = false;

  /// Takes the params of an initialize (any JSON) and returns the version agreed on.
  std::string_view initialize(const Json& params);

  /// Tasks: the client announced them and the revision has them.
  bool offers_tasks() const { return client_tasks && at_least("2025-11-25"); }
  /// structuredContent and tools' outputSchema.
  bool structured_results() const { return at_least("2025-06-18"); }
  /// resource_link content items.
  bool resource_links() const { return at_least("2025-06-18"); }
  ReplyShape reply_shape() const;

 private:
  bool at_least(std::string_view version) const {
    return !protocol_version.empty() && protocol_version >= version;
  }
};

}  // namespace quorvel

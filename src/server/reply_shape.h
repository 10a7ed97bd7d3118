#pragma once
// What a client's revision lets a result carry. Tool results are made whole once (text,
// structured content, links) and cut for each client that receives them, so that equal
// calls sharing one run, and results kept for a client that comes back, still answer each
// client in its own revision's shape. Pure functions: any thread may call them.

#include "server/jsonrpc.h"

namespace quorvel {

struct ReplyShape {
  bool structured = false;      // structuredContent (2025-06-18 on)
  bool resource_links = false;  // resource_link content items (2025-06-18 on)
  /// Set for a request of the 2026-07-28 revision: every result then says its resultType
  /// and names the server in _meta. Null before that revision.
  Json server_info;
};

/// A tools/call result with everything in it, cut to what `shape` lets the client read,
/// then stamped as `stamp_result` does.
Json shape_call_result(Json result, const ReplyShape& shape);

/// Any result of a request of the 2026-07-28 revision: resultType "complete" and the server
/// under _meta "io.modelcontextprotocol/serverInfo". Other results stay as they are.
Json stamp_result(Json result, const ReplyShape& shape);

}  // namespace quorvel

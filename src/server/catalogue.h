#pragma once
// The server a client talks to: its identity and its instructions, with the tools of
// tools.h.

#include "server/mcp_server.h"

namespace quorvel {

/// The record the loop serves, translating with `backend` (which loads nothing before the
/// first call).
McpServer make_server(std::unique_ptr<Backend> backend);

}  // namespace quorvel

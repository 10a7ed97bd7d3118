#pragma once
// The server a client talks to: its identity and its instructions, with the tools of
// tools.h.

#include "server/mcp_server.h"

namespace quorvel {

/// The record the loop serves, with an empty engine slot: nothing is loaded at start.
McpServer make_server();

}  // namespace quorvel

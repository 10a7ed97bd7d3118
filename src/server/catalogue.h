#pragma once
// What a client sees before calling a tool: the tool definitions and the server identity.

#include "server/mcp_server.h"

namespace quorvel {

std::vector<ToolDefinition> tool_definitions();
/// The record the loop serves, translating with `backend` (which loads nothing before the
/// first call).
McpServer make_server(std::unique_ptr<Backend> backend);

}  // namespace quorvel

#pragma once
// The server loop: reads one JSON-RPC message per line on the calling thread and answers at
// once everything that needs no engine; tool calls that reach the engine go to the worker,
// whose replies and progress share one locked writer. It knows nothing about translation.

#include <chrono>
#include <istream>
#include <ostream>
#include <string>

#include "server/jsonrpc.h"
#include "server/tool_handler.h"
#include "server/worker.h"

namespace quorvel {

/// What one server offers; its tools are the rows of tools.h.
struct McpServer {
  std::string name;
  std::string version;
  std::string instructions;
  ToolHandler handler;
  /// Requested by a signal: every call stops, nothing more is answered.
  Shutdown shutdown;
  /// How long a plain tools/call may wait for its result before it is answered with where
  /// the work stands (the work goes on, and the same call collects it); zero: no limit.
  /// Calls that run as tasks are never limited.
  std::chrono::milliseconds call_limit{0};
};

/// Runs until the input ends, a read fails, or a line is not valid UTF-8; then finishes the
/// calls still queued or running, writes their replies and returns.
void run_server(McpServer& server, std::istream& in, std::ostream& out,
                std::size_t max_line = MAX_LINE_BYTES);

}  // namespace quorvel

#include "server/catalogue.h"

#include "server/tools.h"

namespace quorvel {

McpServer make_server() {
  return McpServer{
      "quorvel-translate",
      "0.1.0",
      server_instructions(),
      ToolHandler{{}, remote_backend_from_env(), {}},
  };
}

}  // namespace quorvel

#include "server/catalogue.h"

#include "server/tools.h"

namespace quorvel {

McpServer make_server(std::unique_ptr<Backend> backend) {
  return McpServer{
      "quorvel-translate",
      "0.1.0",
      server_instructions(),
      ToolHandler{std::move(backend), {}},
  };
}

}  // namespace quorvel

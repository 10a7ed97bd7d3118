#include "server/catalogue.h"

#include "engine/engine_build.h"
#include "server/tools.h"

namespace quorvel {

McpServer make_server(std::unique_ptr<Backend> backend) {
  return McpServer{
      "quorvel-translate",
      program_version(),
      server_instructions(),
      ToolHandler{std::move(backend), {}},
  };
}

}  // namespace quorvel

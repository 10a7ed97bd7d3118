#include "server/tool_handler.h"

#include <fmt/core.h>

#include "server/tools.h"

namespace quorvel {

Result<PreparedCall> ToolHandler::prepare(std::string_view name, const nlohmann::json& arguments) {
  const ToolDef* tool = find_tool(name);
  if (!tool) return fail(ErrorKind::unknown_tool, fmt::format("unknown tool: {}", name));
  return tool->prepare(arguments, defaults);
}

Result<JobResult> ToolHandler::run(const PreparedCall& call, Progress& progress) {
  Result<std::unique_ptr<Generator>> generator;
  {
    std::lock_guard lock(opening);
    generator = generator_source ? generator_source() : backend->open_call();
  }
  if (!generator) return std::unexpected(generator.error());
  return run_prepared(call, **generator, progress);
}

ToolResult ToolHandler::call(std::string_view name, const nlohmann::json& arguments) {
  auto prepared = prepare(name, arguments);
  if (!prepared) return {true, prepared.error().message};
  SilentProgress progress;
  auto result = run(*prepared, progress);
  if (!result) return {true, result.error().message};
  return {false, std::move(result->text)};
}

Result<JobResult> run_prepared(const PreparedCall& call, Generator& generator, Progress& progress) {
  if (const auto* file = std::get_if<FileJob>(&call.job)) {
    return run_file_job(*file, generator, progress);
  }
  return run_text_job(std::get<TextJob>(call.job), generator, progress);
}

}  // namespace quorvel

#pragma once
// The one table of tools. A row holds everything said about a tool: what tools/list shows,
// the checks of its tools/call, and the `quorvel` command that does the same job. Listing,
// dispatch, the task path and the CLI's help all read the rows; no other place spells a
// tool's name.

#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "server/handlers/prepared_call.h"
#include "server/jsonrpc.h"

namespace quorvel {

struct ToolDef {
  std::string name;
  std::string description;
  Json input_schema;
  /// What structuredContent holds, in a finished result and in a status answer alike;
  /// tools/list shows it to clients that read structured results.
  Json output_schema;
  /// The structuredContent of a finished call, matching output_schema.
  Json (*structure)(const JobResult& result) = nullptr;
  /// Every check that needs no engine, in the order clients see their errors.
  Result<PreparedCall> (*prepare)(const Json& arguments, const CallDefaults& defaults) = nullptr;
  /// execution.taskSupport in tools/list, for a client that takes tasks.
  std::string task_support;
  /// The `quorvel` command that does this tool's job, and its line in the CLI's help.
  std::string command;
  std::string command_help;
};

/// The rows in table order, which is the order tools/list shows them in.
enum class ToolId { translate_file, translate_text };

/// Every row, built once on first use and never changed; any thread may read them.
std::span<const ToolDef> tool_defs();
const ToolDef& tool_def(ToolId id);
/// The row named exactly `name`, or nullptr.
const ToolDef* find_tool(std::string_view name);

/// Every extension the format table takes, in table order, separated by ", ": what the
/// catalogue and the CLI's help name, so that neither drifts from what is read.
std::string described_formats();
/// The number of target languages, from the language table.
std::size_t described_language_count();

/// The result of a finished call with everything any revision may read: the text item, for
/// a written file a resource_link item after it, and structuredContent from the tool's row.
/// reply_shape.h cuts it for each client.
Json finished_result(const PreparedCall& call, const JobResult& result);

/// The `instructions` of the initialize result, worded from the same slots as the tools.
std::string server_instructions();

}  // namespace quorvel

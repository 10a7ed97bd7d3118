#pragma once
// What the tools say as data beside their text: each tool's output schema, the structured
// content of every answer a call can give (its finished result, or where a running call
// stands), and the link to a written file. The schemas have one shape for both kinds of
// answer, told apart by `status`, because a client checks every answer that carries
// structured content against them. Pure functions: any thread may call them.

#include <string>
#include <string_view>

#include "server/call_status.h"
#include "server/jsonrpc.h"
#include "translation/jobs.h"

namespace quorvel {

/// `status` of a finished call, of a running one, and of one that waits behind others.
inline constexpr std::string_view STATUS_DONE = "done";
inline constexpr std::string_view STATUS_RUNNING = "running";
inline constexpr std::string_view STATUS_WAITING = "waiting";

Json file_output_schema();
Json text_output_schema();

/// The structured content of a finished call.
Json file_structure(const JobResult& result);
Json text_structure(const JobResult& result);

/// The structured content of a status answer (call_status.h), for either tool.
Json status_structure(const CallStatus& status);

/// The resource_link content item naming a written file: its absolute path (links resolved
/// where it exists) as a file URI, its name and its media type.
Json resource_link(const std::string& output_path);

/// A `file://` URI of a path, every byte outside the unreserved set, "/" and ":" escaped;
/// backslashes (Windows) become "/".
std::string file_uri(std::string_view path);

}  // namespace quorvel

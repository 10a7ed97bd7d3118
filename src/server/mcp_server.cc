#include "server/mcp_server.h"

#include <fmt/core.h>

#include "platform/files.h"
#include "platform/text.h"
#include "server/session.h"
#include "server/tasks.h"
#include "server/tools.h"
#include "server/transport.h"

namespace quorvel {

namespace {

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string string_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// params._meta.progressToken when it is a string or an integer; null otherwise.
Json progress_token(const Json& params) {
  const Json* meta = member(params, "_meta");
  const Json* token = meta ? member(*meta, "progressToken") : nullptr;
  if (token && (token->is_string() || token->is_number_integer())) return *token;
  return nullptr;
}

// Equal calls share one run: the same tool, the same arguments and, for a file, the same
// unchanged input.
std::string call_key(std::string_view name, const Json& arguments, const PreparedCall& call) {
  std::string key = fmt::format("{}\n{}", name, serialize(arguments));
  if (const auto* file = std::get_if<FileJob>(&call.job)) {
    if (std::string identity = file_identity(file->path); !identity.empty()) {
      key += "\n" + identity;
    }
  }
  return key;
}

// How long a client may keep a list or the discovery result: the tools never change while the
// server runs, and a new server binary is a new process.
constexpr int64_t LIST_TTL_MS = 3'600'000;

// One client's dialogue. Lives on the reader thread; the worker and the task store are
// shared with the worker's threads.
class Session {
 public:
  Session(McpServer& server, std::ostream& out)
      : server_(server),
        transport_(out),
        tasks_(transport_),
        worker_(server.handler, transport_, tasks_, server.shutdown) {}

  void handle_line(std::string_view line);
  void refuse_long_line(std::size_t max_line) {
    transport_.error(
        nullptr,
        Error{ErrorKind::parse, fmt::format("parse error: line longer than {} bytes", max_line)});
  }
  void finish() { worker_.finish(); }

 private:
  void dispatch(const std::string& method, const Json& id, const Json& params,
                const SessionState& state);
  void answer_alone(const std::string& method, const Json& id, const Json& params);
  Json initialize_result(const Json& params);
  Json discover_result() const;
  Json server_info() const { return {{"name", server_.name}, {"version", server_.version}}; }
  Json tools_list_result(const SessionState& state) const;
  Result<PreparedCall> prepare(const std::string& name, const Json& arguments);
  void call_tool(const Json& id, const Json& params, const SessionState& state);
  void call_as_task(const Json& id, const Json& task, std::string_view name, const Json& arguments,
                    Result<PreparedCall> prepared, Json token);
  bool task_method(const std::string& method, const Json& id, const Json& params);

  McpServer& server_;
  Transport transport_;
  TaskStore tasks_;
  Worker worker_;
  SessionState state_;
};

Json Session::initialize_result(const Json& params) {
  const std::string_view version = state_.initialize(params);
  Json server_capabilities = {{"tools", {{"listChanged", false}}}};
  if (state_.offers_tasks()) {
    server_capabilities["tasks"] = {{"cancel", Json::object()},
                                    {"list", Json::object()},
                                    {"requests", {{"tools", {{"call", Json::object()}}}}}};
  }
  return {
      {"protocolVersion", version},
      {"capabilities", std::move(server_capabilities)},
      {"serverInfo", server_info()},
      {"instructions", server_.instructions},
  };
}

// The server's name goes into _meta with every other result of that revision.
Json Session::discover_result() const {
  return {{"supportedVersions", all_protocol_versions()},
          {"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"instructions", server_.instructions},
          {"ttlMs", LIST_TTL_MS},
          {"cacheScope", "public"}};
}

Json Session::tools_list_result(const SessionState& state) const {
  Json tools = Json::array();
  for (const ToolDef& tool : tool_defs()) {
    Json listed = {
        {"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.input_schema}};
    if (state.structured_results()) listed["outputSchema"] = tool.output_schema;
    if (state.offers_tasks()) listed["execution"] = {{"taskSupport", tool.task_support}};
    tools.push_back(std::move(listed));
  }
  return {{"tools", std::move(tools)}};
}

Result<PreparedCall> Session::prepare(const std::string& name, const Json& arguments) {
  try {
    return server_.handler.prepare(name, arguments);
  } catch (const std::exception& e) {
    // Last resort: a tool failure must never take the server down.
    return fail(ErrorKind::io, fmt::format("internal error: {}", e.what()));
  }
}

void Session::call_tool(const Json& id, const Json& params, const SessionState& state) {
  std::string name = string_member(params, "name");
  const Json* given = member(params, "arguments");
  const Json arguments = given ? *given : Json::object();
  Result<PreparedCall> prepared = prepare(name, arguments);
  // A name the table lacks is a protocol error; a tool's own failure is a tool result.
  if (!prepared && prepared.error().kind == ErrorKind::unknown_tool) {
    transport_.error(id, prepared.error());
    return;
  }
  const Json* task = state.offers_tasks() ? member(params, "task") : nullptr;
  if (task && task->is_object()) {
    call_as_task(id, *task, name, arguments, std::move(prepared), progress_token(params));
    return;
  }
  const ReplyShape shape = state.reply_shape(server_info());
  if (!prepared) {
    transport_.result(id, shape_call_result(call_result(true, prepared.error().message), shape));
    return;
  }
  std::optional<std::chrono::steady_clock::time_point> answer_by;
  if (server_.call_limit.count() > 0)
    answer_by = std::chrono::steady_clock::now() + server_.call_limit;
  std::string key = call_key(name, arguments, *prepared);
  auto queued = worker_.submit(std::move(key), std::move(*prepared),
                               {id, progress_token(params), {}, answer_by, shape});
  if (!queued) {
    transport_.result(id, shape_call_result(call_result(true, queued.error().message), shape));
  }
}

// Answered at once with the task; a call that fails its checks makes a task that has
// already failed, whose result holds the message.
void Session::call_as_task(const Json& id, const Json& task, std::string_view name,
                           const Json& arguments, Result<PreparedCall> prepared, Json token) {
  const Json* ttl = member(task, "ttl");
  std::optional<int64_t> ttl_ms;
  if (ttl && ttl->is_number()) ttl_ms = static_cast<int64_t>(ttl->get<double>());
  std::string task_id = tasks_.create(ttl_ms);
  Result<void> queued;
  if (prepared) {
    std::string key = call_key(name, arguments, *prepared);
    queued = worker_.submit(std::move(key), std::move(*prepared),
                            {nullptr, std::move(token), task_id, {}, state_.reply_shape({})});
  } else {
    queued = std::unexpected(prepared.error());
  }
  if (!queued) tasks_.finish(task_id, call_result(true, queued.error().message), true);
  auto described = tasks_.describe(task_id);
  transport_.result(id, {{"task", described ? *described : Json::object()}});
}

bool Session::task_method(const std::string& method, const Json& id, const Json& params) {
  if (!state_.offers_tasks() || !method.starts_with("tasks/")) return false;
  const std::string task_id = string_member(params, "taskId");
  auto reply = [&](Result<Json> result) {
    if (result) {
      transport_.result(id, std::move(*result));
    } else {
      transport_.error(id, result.error());
    }
  };
  if (method == "tasks/get") {
    reply(tasks_.describe(task_id));
  } else if (method == "tasks/result") {
    tasks_.result(id, task_id);
  } else if (method == "tasks/list") {
    transport_.result(id, tasks_.list());
  } else if (method == "tasks/cancel") {
    auto cancelled = tasks_.cancel(task_id);
    if (cancelled) worker_.cancel_task(task_id);
    reply(std::move(cancelled));
  } else {
    return false;
  }
  return true;
}

// `state` is the connection's record, or the one a request that stands alone made; only
// the connection's own has tasks.
void Session::dispatch(const std::string& method, const Json& id, const Json& params,
                       const SessionState& state) {
  const ReplyShape shape = state.reply_shape(server_info());
  // A list result of the 2026-07-28 revision says how long it may be kept.
  auto list = [&](const char* key, Json items) {
    Json result = {{key, std::move(items)}};
    if (state.per_request) {
      result["ttlMs"] = LIST_TTL_MS;
      result["cacheScope"] = "public";
    }
    transport_.result(id, stamp_result(std::move(result), shape));
  };
  if (method == "initialize" && !state.per_request) {
    transport_.result(id, initialize_result(params));
  } else if (method == "ping" && !state.per_request) {
    transport_.result(id, Json::object());
  } else if (method == "server/discover" && state.per_request) {
    transport_.result(id, stamp_result(discover_result(), shape));
  } else if (method == "tools/list") {
    list("tools", tools_list_result(state)["tools"]);
  } else if (method == "tools/call") {
    call_tool(id, params, state);
  } else if (method == "prompts/list") {
    list("prompts", Json::array());
  } else if (method == "resources/list") {
    list("resources", Json::array());
  } else if (state.per_request || !task_method(method, id, params)) {
    transport_.error(
        id, Error{ErrorKind::method_not_found, fmt::format("method not found: {}", method)});
  }
}

// A request of the 2026-07-28 revision: answered from its own _meta, whatever the
// connection agreed before.
void Session::answer_alone(const std::string& method, const Json& id, const Json& params) {
  Result<SessionState> state = request_state(params);
  if (state) {
    dispatch(method, id, params, *state);
  } else if (state.error().kind == ErrorKind::unsupported_version) {
    const Json* meta = member(params, "_meta");
    transport_.error(id, state.error(),
                     {{"supported", all_protocol_versions()},
                      {"requested", meta ? (*meta)[PROTOCOL_VERSION_KEY] : Json()}});
  } else {
    transport_.error(id, state.error());
  }
}

void Session::handle_line(std::string_view line) {
  if (is_blank(line)) return;
  auto message = parse_message(line);
  if (!message) {
    transport_.error(nullptr, message.error());
    return;
  }
  if (!message->is_object() || message->empty()) return;
  std::string method = string_member(*message, "method");
  const Json* found = member(*message, "params");
  const Json none;
  const Json& params = found ? *found : none;
  const Json* id = member(*message, "id");
  if (!id || id->is_null()) {
    // A notification is never answered; a cancellation stops the call it names.
    const Json* request_id = member(params, "requestId");
    if (method == "notifications/cancelled" && request_id) worker_.cancel_request(*request_id);
    return;
  }
  // initialize always starts the older revisions' dialogue, whatever its _meta says.
  if (method != "initialize" && names_protocol_version(params)) {
    answer_alone(method, *id, params);
    return;
  }
  dispatch(method, *id, params, state_);
}

}  // namespace

void run_server(McpServer& server, std::istream& in, std::ostream& out, std::size_t max_line) {
  Session session(server, out);
  LineReader reader(in, max_line);
  while (auto line = reader.next()) {
    if (line->too_long) {
      session.refuse_long_line(max_line);
      continue;
    }
    if (!is_valid_utf8(line->text)) break;
    session.handle_line(line->text);
  }
  session.finish();
}

}  // namespace quorvel

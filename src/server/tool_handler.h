#pragma once
// Carries out the offered tools in two steps: `prepare` does every check that needs no
// engine (on the thread that reads requests), `run` translates (on the one thread that owns
// the engine). The engine slot is the only state kept between calls.

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "server/handlers/prepared_call.h"
#include "translation/backend.h"
#include "translation/jobs.h"
#include "translation/progress.h"
#include "translation/request.h"

namespace quorvel {

struct ToolResult {
  bool is_error = false;
  std::string text;  // the result text, or the error message
};

class ToolHandler {
 public:
  /// The checks of the tool the table names `name`; an unknown name is an unknown_tool
  /// error.
  Result<PreparedCall> prepare(std::string_view name, const nlohmann::json& arguments);

  /// Loads the engine on first use, opens this call's generator and runs the job on it. Any
  /// number of threads at once: calls share the engine.
  Result<JobResult> run(const PreparedCall& call, Progress& progress);

  /// Both steps at once, with no progress and no way to stop; every failure comes back as a
  /// result with is_error set.
  ToolResult call(std::string_view name, const nlohmann::json& arguments);

  /// The engine (local or remote) behind the translation memory, used only once a call's
  /// own checks have passed.
  std::unique_ptr<Backend> backend;
  /// Makes the generator one call runs on. Empty: the backend's. Tests put a scripted
  /// generator here.
  std::function<Result<std::unique_ptr<Generator>>()> generator_source;
  /// Held while a call opens its generator: the engine loads once, whoever asks first.
  std::mutex opening;
  /// What calls take when their arguments leave it out; set before the first call.
  CallDefaults defaults;
};

/// Runs a prepared call on a generator that is already at hand.
Result<JobResult> run_prepared(const PreparedCall& call, Generator& generator, Progress& progress);

}  // namespace quorvel

#pragma once
// Everything the environment decides, read once by each program's main and passed down, so
// that nothing below main looks at the environment.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/discovery.h"
#include "engine/model.h"
#include "engine/remote/settings.h"
#include "platform/error.h"

namespace quorvel {

/// Looks an environment variable up: nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

inline constexpr const char* MEMORY_FILE_NAME = "memory.sqlite3";
/// The folder the translation memory has by default, inside the user's cache folder.
inline constexpr const char* MEMORY_FOLDER_NAME = "com.quorvel.translate";

/// Limits on one tool call.
/// How long a plain tool call may wait for its result before it is answered with where the
/// work stands (`TRANSLATE_CALL_SECONDS`; hosts give up after a minute or less).
struct CallLimits {
  static constexpr std::chrono::seconds DEFAULT_CALL{45};
  std::chrono::seconds call = DEFAULT_CALL;  // 0: no limit
  /// Why the variable's value was not taken, for one line on stderr; empty when it was.
  std::string call_warning;
};

struct Settings {
  /// Threads, attention, window cache and prompts decoded together (`AMBREL_THREADS` and
  /// its two companions, `AMBREL_FLASH_ATTN`, `AMBREL_SWA_FULL`, `AMBREL_PARALLEL`).
  ContextSettings context;
  /// The translation memory's file; nothing when it is off or no folder can be named.
  std::optional<std::filesystem::path> memory_file;
  /// The llama.cpp servers to use (`TRANSLATE_LLM_URL` and its companions); nothing: the
  /// engine on this machine. An error when the values cannot be used: every call then fails
  /// with it.
  Result<std::optional<RemoteSettings>> remote;
  /// Whether the runtime keeps its own log on standard error (`AMBREL_LOG` set, even empty).
  bool runtime_log = false;
  CallLimits limits;
  /// The engine folder and model file (`TRANSLATE_LLM_DIR`, `TRANSLATE_LLM_MODEL`).
  EngineChoice engine;
  /// The glossary of every call that names none (`TRANSLATE_GLOSSARY`; empty: none).
  std::optional<std::string> glossary;
  /// The model hub `quorvel model pull` asks (`HF_ENDPOINT`; unset or empty: the default).
  std::optional<std::string> hub;
};

/// Reads every setting through `env`, for a process that may use `processors` processors
/// (usable_processor_count). Invalid tuning values are ignored; invalid remote values give
/// `remote` its error.
///
/// Threads: `AMBREL_THREADS_BATCH` and `AMBREL_THREADS_GENERATION` (positive integers) set
/// each count, `AMBREL_THREADS` both that are not set on their own; an unset count takes its
/// default (default_batch_threads, default_generation_threads), and a default generation
/// count follows the load. `AMBREL_FLASH_ATTN`: an integer, positive for on. `AMBREL_SWA_FULL`: "0"
/// or "1". `AMBREL_PARALLEL`: a positive integer, at most MAX_PARALLEL.
///
/// Memory: `TRANSLATE_MEMORY` ("off": none; another non-empty value: the folder to keep it
/// in), else `$LOCALAPPDATA` or `$XDG_CACHE_HOME` (when absolute) or `$HOME/.cache`, each
/// with MEMORY_FOLDER_NAME.
Settings read_settings(const EnvLookup& env, unsigned processors);

}  // namespace quorvel

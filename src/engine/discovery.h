#pragma once
// Finding the engine directory and the model file, and loading the Engine once per process.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/model.h"
#include "platform/error.h"

namespace quorvel {

/// Holds the Engine once the first translation loaded it; empty until then and after a
/// failed attempt. Owned by the tool handler for the life of the server.
struct EngineSlot {
  std::unique_ptr<Engine> engine;
  /// What the engine's answers depend on, besides the prompt and sampling: the model file and
  /// the runtime library, each as a cheap fingerprint. Set with `engine`.
  std::string identity;
};

/// The engine folder and model file the user named (`TRANSLATE_LLM_DIR`, `TRANSLATE_LLM_MODEL`),
/// as given; each wins over the search.
struct EngineChoice {
  std::optional<std::string> engine_dir;
  std::optional<std::string> model_file;
};

/// The directories the search starts from, worked out from the executable's path, and what
/// the user chose over them.
struct SearchRoots {
  EngineChoice chosen;
  std::optional<std::filesystem::path> executable_dir;
  /// Parent of a development checkout (holding "Cargo.toml" and "crates") /
  /// "Kestrune/spike/llm".
  std::optional<std::filesystem::path> dev_root;
};

SearchRoots search_roots(const std::optional<std::filesystem::path>& executable,
                         EngineChoice chosen = {});

/// The chosen folder as given; else <exe dir>/resources/engine,
/// <exe dir's parent>/lib/quorvel-translate/engine, <exe dir>/../Frameworks, <dev root>/vulkan,
/// <dev root>/cpu: the first that holds the llama library.
Result<std::filesystem::path> locate_engine_dir(const SearchRoots& roots);

/// The default model's file name.
inline constexpr const char* MODEL_FILE_NAME = "translategemma-4b-it-Q4_K_M.gguf";

/// Where the default model belongs: the per-user data directory's
/// "com.quorvel.translate/models/" + MODEL_FILE_NAME; nothing without such a directory.
std::optional<std::filesystem::path> installed_model_path();

/// The chosen model file as given; else the default model in the per-user data directory,
/// else in the development root, whichever exists first.
Result<std::filesystem::path> locate_model_file(const SearchRoots& roots);

/// Where the search starts, where the start-up line goes, and whether the runtime keeps its
/// own log (see bind_runtime).
struct EngineSearch {
  std::optional<std::filesystem::path> executable;
  std::FILE* log = stderr;
  bool runtime_log = false;
  EngineChoice chosen;
};

/// The slot's Engine, loading it first if the slot is empty: locate the engine directory,
/// then the model, write "[corvane] engine {} model {}", bind the runtime, load the model.
/// Searches from the given executable path, unless the user chose.
Result<const Engine*> ensure_engine(EngineSlot& slot, const EngineSearch& search);

}  // namespace quorvel

#include "engine/engine_build.h"

#include <fmt/format.h>

#include "engine/llama_api.h"
#include "platform/dynlib.h"
#include "platform/paths.h"

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "unknown"
#endif

namespace quorvel {

namespace {

// ggml_version() and ggml_commit() of a loaded ggml-base; empty when it lacks them.
std::string stated_build(LibraryHandle ggml_base) {
  auto version = find_symbol(ggml_base, "ggml_version");
  auto commit = find_symbol(ggml_base, "ggml_commit");
  if (!version || !commit) return {};
  using Text = const char* (*)();
  const char* version_text = reinterpret_cast<Text>(*version)();
  const char* commit_text = reinterpret_cast<Text>(*commit)();
  if (!version_text || !commit_text) return {};
  return fmt::format("llama.cpp {} (ggml {})", commit_text, version_text);
}

}  // namespace

const char* program_version() {
  return QUORVEL_VERSION;
}

std::string engine_build_line(const SearchRoots& roots) {
  auto dir = locate_engine_dir(roots);
  if (!dir) return "engine not found";
  const std::string shown = path_to_utf8(*dir);
  auto file = library_file(*dir, "ggml-base");
  if (!file)
    return fmt::format("engine not found: {} has no {}", shown, library_file_name("ggml-base"));
  auto handle = load_library(*file);
  if (!handle)
    return fmt::format("engine in {} cannot be loaded: {}", shown, handle.error().message);
  LoadedLibrary library(*handle);
  const std::string build = stated_build(library.get());
  if (build.empty()) return fmt::format("engine in {} (its build is not stated)", shown);
  return fmt::format("engine {} in {}", build, shown);
}

std::string version_text(std::string_view program, const SearchRoots& roots) {
  return fmt::format("{} {}\n{}\n", program, program_version(), engine_build_line(roots));
}

}  // namespace quorvel

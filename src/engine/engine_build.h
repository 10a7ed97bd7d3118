#pragma once
// What `--version` says about the engine: the llama.cpp build in the engine directory the
// program would use, asked from its ggml library without binding or loading a model.

#include <string>
#include <string_view>

#include "engine/discovery.h"

namespace quorvel {

/// This program's version, as the build states it: "0.1.0".
const char* program_version();

/// "engine llama.cpp 0ad4a86 (ggml 0.25.1) in {dir}"; "engine in {dir} (its build is not
/// stated)" for a build without the version entry points; "engine not found" when the search
/// finds none. Loads and unloads ggml-base; any thread.
std::string engine_build_line(const SearchRoots& roots);

/// "{program} {version}\n{engine line}\n": the whole answer to `--version`.
std::string version_text(std::string_view program, const SearchRoots& roots);

}  // namespace quorvel

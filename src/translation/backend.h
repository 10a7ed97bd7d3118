#pragma once
// Where a front end's translations are computed: the model on this machine (LocalBackend) or
// llama.cpp servers over HTTP (RemoteBackend), chosen once at start-up from the settings and
// put behind the translation memory.

#include <cstdio>
#include <memory>

#include "engine/generator.h"
#include "engine/settings.h"
#include "platform/error.h"

namespace quorvel {

class Backend {
 public:
  virtual ~Backend() = default;
  /// The generator of one call, behind the translation memory. One thread at a time; the
  /// generator must be dropped before the backend.
  virtual Result<std::unique_ptr<Generator>> open_call() = 0;
};

/// The remote backend when `settings.remote` names servers (or fails on every call with its
/// error), else the local one; either behind the memory in `settings.memory_file`, opened
/// on the first call that reaches the engine. `log` takes the memory's and the servers'
/// notices.
std::unique_ptr<Backend> open_backend(const Settings& settings, std::FILE* log = stderr);

}  // namespace quorvel

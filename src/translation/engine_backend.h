#pragma once
// What computes the answers behind the translation memory: the model on this machine
// (LocalBackend) or llama.cpp servers (RemoteBackend). open_backend puts one of them behind
// the memory; nothing else calls them.

#include <memory>
#include <string>

#include "engine/generator.h"
#include "platform/error.h"

namespace quorvel {

class EngineBackend {
 public:
  virtual ~EngineBackend() = default;
  /// The generator of one call, before any memory. One thread at a time; the generator must
  /// be dropped before the backend.
  virtual Result<std::unique_ptr<Generator>> open_call() = 0;
  /// What the answers depend on besides the prompt and the sampling (model, runtime,
  /// servers), as the memory keys them. Set once open_call has succeeded.
  virtual std::string identity() const = 0;
};

}  // namespace quorvel

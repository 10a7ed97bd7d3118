#pragma once
// Translation through llama.cpp servers: the pool of servers lives as long as the backend,
// so a server out of rotation stays out across calls; each call gets a generator over it.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "engine/remote/server_pool.h"
#include "translation/engine_backend.h"

namespace quorvel {

class RemoteBackend final : public EngineBackend {
 public:
  /// A backend whose every call fails with `settings`' error, or one over those servers.
  explicit RemoteBackend(Result<RemoteSettings> settings, std::FILE* log = stderr);

  /// Describes the servers not described yet (failing, naming each server's error, when none
  /// answers), then gives a generator over them. One thread at a time.
  Result<std::unique_ptr<Generator>> open_call() override;
  /// The servers' models as last described, for the memory's keys.
  std::string identity() const override;

 private:
  std::optional<Error> settings_error_;
  std::unique_ptr<ServerPool> pool_;
  std::string identity_;  // set by open_call while it holds the pool's turn
};

}  // namespace quorvel

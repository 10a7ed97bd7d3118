#include "translation/remote_backend.h"

#include "engine/remote/remote_generator.h"

namespace quorvel {

RemoteBackend::RemoteBackend(Result<RemoteSettings> settings, std::FILE* log) {
  if (!settings) {
    settings_error_ = settings.error();
    return;
  }
  pool_ = std::make_unique<ServerPool>(std::move(*settings), log);
}

Result<std::unique_ptr<Generator>> RemoteBackend::open_call() {
  if (settings_error_) return std::unexpected(*settings_error_);
  // While a running call holds the servers' turn they were described when it opened, and
  // waiting for the turn could take the whole of its pass, with nothing to cancel the wait.
  std::unique_lock turn(pool_->turn, std::try_to_lock);
  if (turn.owns_lock()) {
    if (auto described = describe_servers(*pool_); !described) {
      return std::unexpected(described.error());
    }
    identity_ = remote_identity(*pool_);
  }
  return std::make_unique<RemoteGenerator>(*pool_);
}

std::string RemoteBackend::identity() const {
  return identity_;
}

}  // namespace quorvel

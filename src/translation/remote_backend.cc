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
  if (auto described = describe_servers(*pool_); !described) {
    return std::unexpected(described.error());
  }
  return std::make_unique<RemoteGenerator>(*pool_);
}

std::string RemoteBackend::identity() const {
  return pool_ ? remote_identity(*pool_) : std::string();
}

}  // namespace quorvel

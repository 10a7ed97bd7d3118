#include "translation/local_backend.h"

#include "platform/paths.h"

namespace quorvel {

Result<EngineContext*> LocalBackend::obtain_context() {
  auto engine =
      ensure_engine(engine_slot, EngineSearch{executable_path(), stderr, runtime_log_, chosen_});
  if (!engine) return std::unexpected(engine.error());
  if (context_) {
    // Allocating and zeroing a new context costs most of a second on a small machine.
    context_->reset();
    return context_.get();
  }
  auto context = create_context(**engine, context_settings_);
  if (!context) return std::unexpected(context.error());
  context_ = std::move(*context);
  return context_.get();
}

Result<std::unique_ptr<Generator>> LocalBackend::open_call() {
  auto context = obtain_context();
  if (!context) return std::unexpected(context.error());
  // The context stays the backend's: the call gets a generator that only borrows it.
  return std::make_unique<ForwardingGenerator>(**context);
}

}  // namespace quorvel

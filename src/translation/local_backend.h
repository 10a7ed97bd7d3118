#pragma once
// The model on this machine, for any front end (the server's worker, the terminal CLI): the
// engine and its context are made on the first call that needs them and kept; each call
// starts on an emptied context.

#include <memory>
#include <utility>

#include "engine/context.h"
#include "engine/discovery.h"
#include "engine/generator.h"
#include "platform/error.h"
#include "translation/engine_backend.h"

namespace quorvel {

/// One thread at a time; the generator of a call must be dropped before the backend.
class LocalBackend final : public EngineBackend {
 public:
  /// Contexts are made with `context`; `runtime_log` keeps the runtime's own log; `chosen`
  /// names the engine and model over the search.
  LocalBackend(ContextSettings context, bool runtime_log, EngineChoice chosen = {})
      : context_settings_(context), runtime_log_(runtime_log), chosen_(std::move(chosen)) {}

  /// The generator of one call: the kept context, emptied.
  Result<std::unique_ptr<Generator>> open_call() override;
  std::string identity() const override { return engine_slot.identity; }

  /// The engine and its context, made on first use; the context emptied of what the
  /// previous call left.
  Result<EngineContext*> obtain_context();

  EngineSlot engine_slot;

 private:
  ContextSettings context_settings_;
  bool runtime_log_;
  EngineChoice chosen_;
  // Declared after the slot: dropped before the engine it borrows.
  std::unique_ptr<EngineContext> context_;
};

}  // namespace quorvel

#include "translation/backend.h"

#include <optional>
#include <utility>

#include "translation/local_backend.h"
#include "translation/memory.h"
#include "translation/remote_backend.h"

namespace quorvel {

namespace {

// The memory wrapper owning the call's generator.
class OwningMemoryGenerator final : public ForwardingGenerator {
 public:
  OwningMemoryGenerator(std::unique_ptr<Generator> inner, TranslationMemory* memory,
                        std::string identity)
      : ForwardingGenerator(outer_),
        inner_(std::move(inner)),
        outer_(*inner_, memory, std::move(identity)) {}

 private:
  std::unique_ptr<Generator> inner_;
  MemoryGenerator outer_;
};

class MemoryBackend final : public Backend {
 public:
  MemoryBackend(std::unique_ptr<EngineBackend> engine, std::optional<std::filesystem::path> file,
                std::FILE* log)
      : engine_(std::move(engine)), file_(std::move(file)), log_(log) {}

  Result<std::unique_ptr<Generator>> open_call() override {
    auto generator = engine_->open_call();
    if (!generator) return std::unexpected(generator.error());
    // Opened once a call has reached the engine, so that a call refused before it touches
    // no file.
    if (file_) {
      memory_ = TranslationMemory::open(*file_, log_);
      file_.reset();
    }
    return std::make_unique<OwningMemoryGenerator>(std::move(*generator), memory_.get(),
                                                   engine_->identity());
  }

 private:
  std::unique_ptr<EngineBackend> engine_;
  std::optional<std::filesystem::path> file_;  // until the memory is opened
  std::FILE* log_;
  // Null when the memory is off or cannot be used.
  std::unique_ptr<TranslationMemory> memory_;
};

std::unique_ptr<EngineBackend> engine_backend(const Settings& settings, std::FILE* log) {
  if (!settings.remote) {
    return std::make_unique<RemoteBackend>(std::unexpected(settings.remote.error()), log);
  }
  if (*settings.remote) return std::make_unique<RemoteBackend>(**settings.remote, log);
  return std::make_unique<LocalBackend>(settings.context, settings.runtime_log, settings.engine);
}

}  // namespace

std::unique_ptr<Backend> open_backend(const Settings& settings, std::FILE* log) {
  return std::make_unique<MemoryBackend>(engine_backend(settings, log), settings.memory_file, log);
}

}  // namespace quorvel

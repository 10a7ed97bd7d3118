#include "engine/model.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "engine/gguf_header.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// One pass over the vocabulary, special tokens included since prompts spell them out.
std::size_t find_longest_piece(const LlamaApi& api, const llama_vocab* vocab) {
  std::size_t longest = 1;
  char piece[256];
  const int32_t count = api.llama_vocab_n_tokens(vocab);
  for (llama_token token = 0; token < count; ++token) {
    // A piece that does not fit the buffer gives its length negated.
    int32_t n = api.llama_token_to_piece(vocab, token, piece, sizeof piece, 0, true);
    longest = std::max(longest, static_cast<std::size_t>(n < 0 ? -static_cast<int64_t>(n) : n));
  }
  return longest;
}

// The two faults a user can fix, told apart before the engine sees the file: its own failure
// says only that loading failed.
Result<void> check_model_file(const fs::path& model_path) {
  const std::string shown = path_to_utf8(model_path);
  if (!is_regular_file_at(model_path)) {
    return fail(ErrorKind::not_found,
                fmt::format("model file not found: {}. Check TRANSLATE_LLM_MODEL, or unset it and "
                            "run `quorvel model pull`.",
                            shown));
  }
  if (auto header = read_gguf_header(shown); !header) {
    return fail(ErrorKind::engine,
                fmt::format("{} is not a GGUF model file. Point TRANSLATE_LLM_MODEL at a .gguf "
                            "model, or unset it and run `quorvel model pull`.",
                            shown));
  }
  return {};
}

}  // namespace

Engine::Engine(std::shared_ptr<const LlamaApi> api, llama_model* model)
    : api_(std::move(api)), model_(model), vocab_(api_->llama_model_get_vocab(model)) {
  longest_piece_ = find_longest_piece(*api_, vocab_);
}

Engine::Engine(Engine&& other) noexcept
    : api_(std::move(other.api_)),
      model_(std::exchange(other.model_, nullptr)),
      vocab_(std::exchange(other.vocab_, nullptr)),
      longest_piece_(other.longest_piece_),
      offloaded_(other.offloaded_) {}

Engine& Engine::operator=(Engine&& other) noexcept {
  if (this != &other) {
    if (model_ != nullptr) api_->llama_model_free(model_);
    api_ = std::move(other.api_);
    model_ = std::exchange(other.model_, nullptr);
    vocab_ = std::exchange(other.vocab_, nullptr);
    longest_piece_ = other.longest_piece_;
    offloaded_ = other.offloaded_;
  }
  return *this;
}

Engine::~Engine() {
  if (model_ != nullptr) api_->llama_model_free(model_);
}

int32_t gpu_layers_for(const fs::path& engine_dir) {
  // Vulkan and Metal as on every platform; CUDA and ROCm builds exist on Linux only, and
  // without offload they would run on the CPU alone.
  for (const char* gpu : {"ggml-vulkan", "ggml-metal", "ggml-cuda", "ggml-hip"}) {
    if (library_file(engine_dir, gpu)) return -1;
  }
  return 0;
}

Result<Engine> load_model(std::shared_ptr<const LlamaApi> api, const fs::path& model_path,
                          int32_t gpu_layers) {
  const std::string native = path_to_utf8(model_path);
  if (native.find('\0') != std::string::npos) {
    return fail(ErrorKind::engine, "model path contains NUL");
  }
  if (auto usable = check_model_file(model_path); !usable) return std::unexpected(usable.error());
  llama_model_params params = api->llama_model_default_params();
  params.devices = nullptr;
  params.n_gpu_layers = gpu_layers;
  params.use_extra_bufts = true;  // lets the CPU backend repack weights for faster kernels
  // Read, not mapped: the CPU backend repacks most weights into buffers of its own, and the
  // mapped file's pages it read them from would stay resident beside the copies (1.5 GiB of
  // a 2.3 GiB model).
  params.load_mode = LLAMA_LOAD_MODE_NONE;
  llama_model* model = api->llama_model_load_from_file(native.c_str(), params);
  if (model == nullptr) {
    return fail(ErrorKind::engine,
                fmt::format("failed to load model {}: the engine could not read it (a damaged "
                            "file, or a model kind this engine build does not know)",
                            path_to_utf8(model_path)));
  }
  Engine engine(std::move(api), model);
  engine.set_offloaded(gpu_layers != 0);
  return engine;
}

std::optional<int32_t> parse_strict_int32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Magnitudes up to 2^31 fit; the bound is checked digit by digit, so any number of leading
  // zeros is fine and no intermediate value overflows.
  constexpr int64_t limit = int64_t{1} << 31;
  int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t default_parallel(bool offloaded) {
  // Measured on 2 cores: a 50-paragraph document takes 1.8x less time at 32 than at 1 (1.3x at
  // 4), mostly because many short prompts are read in one batch. Past 8 sequences the
  // sliding-window cache is already as long as the context, so more cost little memory.
  return offloaded ? MAX_PARALLEL : 32;
}

}  // namespace quorvel

#pragma once
// A llama context made for one engine, and generation on it. The context has one or more sequences;
// the prompts of a call are decoded together, up to one per sequence (continuous batching: each
// decode carries the next token of every sequence that is generating plus prompt chunks of those
// still reading their prompt, and a finished sequence takes the next prompt). A prompt starts from
// the longest run of leading tokens any sequence holds in memory, copied when it is another
// sequence's, so the instruction text that translation prompts share is decoded once.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/generator.h"
#include "engine/llama_api.h"
#include "engine/model.h"

namespace quorvel {

/// What a context has done so far; benchmarks and tests read it to see prefix reuse work.
struct GenerationCounters {
  uint64_t prompt_tokens_decoded = 0;  // prompt tokens run through the model
  uint64_t prompt_tokens_reused = 0;   // prompt tokens kept or copied from memory
  uint64_t tokens_generated = 0;       // sampled tokens added to an output (end marker excluded)
  uint64_t decodes = 0;                // llama_decode calls
};

/// The stop tokens of the calls whose prompts are in the decode computing now, read by the
/// runtime's abort hook: the decode ends early only when every one of them is stopped. Made
/// before the context, whose parameters point at it; written by the driving thread between
/// decodes only.
struct AbortWatch {
  std::vector<std::stop_token> stops;
  static bool should_abort(void* watch) {
    const auto& stops = static_cast<const AbortWatch*>(watch)->stops;
    return !stops.empty() && std::all_of(stops.begin(), stops.end(),
                                         [](const auto& stop) { return stop.stop_requested(); });
  }
};

/// One llama context. Borrows the Engine, which must outlive it; owns the context and frees
/// it when dropped. Any number of threads may call generate and generate_many at once: a
/// call that arrives while others run waits in line and its prompts are admitted into free
/// sequences between two decode steps, as a server gives a free slot to a new task. Whichever
/// waiting thread finds nobody decoding drives the loop for every call in it, and hands it on
/// when its own call ends; so a call's callbacks (`on_result`, `on_tokens`) may run on another
/// call's thread while its own waits. A callback must not call this context.
class EngineContext final : public Generator {
 public:
  /// `watch` is the abort hook's data given to the context's parameters, if any. `sequences`
  /// is the context's n_seq_max: how many prompts are decoded together. `threads` are the
  /// counts the context was made with; when they adapt, the generation count is chosen again
  /// from the load whenever calls join the loop.
  EngineContext(const Engine& engine, llama_context* ctx, int32_t n_batch,
                std::unique_ptr<AbortWatch> watch = nullptr, int32_t sequences = 1,
                ThreadCounts threads = {});
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;
  ~EngineContext() override;

  Result<std::string> generate(std::string_view prompt, uint32_t max_new_tokens,
                               const SamplingParams& params,
                               const GenerationControl& control = NO_CONTROL) override;

  /// Results reach `on_result` as each prompt finishes, not necessarily in list order. An
  /// error of one prompt (refused or its output invalid) lets the prompts already running
  /// finish and starts no other.
  Result<std::vector<std::string>> generate_many(
      const std::vector<PromptRequest>& prompts, const SamplingParams& params,
      const OnResult& on_result, const GenerationControl& control = NO_CONTROL) override;

  std::optional<std::size_t> prompt_bytes_limit() const override;
  std::optional<uint32_t> window_tokens() const override { return context_length(); }

  /// Empties the memory (zeroing it only when something is there), so that the next call
  /// starts as on a fresh context. Does nothing while a call runs.
  void reset();

  /// Positions available to one sequence (prompt, output and a margin of 8).
  uint32_t context_length() const;
  /// How many prompts are decoded together at most.
  int32_t sequences() const;
  llama_context* context() const { return ctx_; }
  /// The tokens of the last prompt placed in sequence 0 (not the generated ones after them).
  const std::vector<llama_token>& prompt_tokens() const;

  GenerationCounters counters;
  /// Benchmarks turn this off to measure what prefix reuse saves; every prompt is then
  /// decoded from an empty memory.
  bool reuse_prefix = true;

 private:
  struct Job;
  struct Sequence;
  struct Run;

  Result<std::string> run_one(std::string_view prompt, uint32_t max_new_tokens,
                              const SamplingParams& params, const GenerationControl& control,
                              std::size_t index);
  Result<Job> prepare(std::string_view prompt, uint32_t max_new_tokens,
                      const SamplingParams& params, const GenerationControl& control,
                      std::size_t index, Run& run) const;
  Result<std::vector<llama_token>> tokenize(std::string_view prompt) const;
  Result<void> execute(Run& run);
  void drive(const Run& mine);
  void take_arrivals();
  void fit_threads_to_load();
  void admit();
  Run* next_to_admit(const std::vector<const Run*>& blocked) const;
  bool place(Job& job);
  std::optional<std::pair<Sequence*, int32_t>> longest_prefix(const Job& job);
  int32_t seat(Sequence& target, Sequence* source, int32_t k,
               const std::vector<llama_token>& tokens);
  void make_room(const Sequence& target, int64_t need);
  void start(Sequence& target, Job job, int32_t kept);
  Result<void> step();
  void fill_batch(std::vector<Sequence*>& generating,
                  std::vector<std::pair<Sequence*, int32_t>>& reading);
  void sample(std::vector<Sequence*>& finished);
  void hand_over(Sequence& sequence);
  void fail_decoding(const Error& error);
  void settle();
  void release_all(const Run& run);
  void release(Sequence& sequence);
  void forget(Sequence& sequence);
  void clear_all(bool zero);
  std::size_t busy_for(const Run& run) const;

  const Engine& engine_;
  const LlamaApi& api_;
  llama_context* ctx_;
  int32_t n_batch_;
  std::unique_ptr<AbortWatch> watch_;

  std::mutex mutex_;
  std::condition_variable changed_;  // a call finished, or the loop has no driver any more
  std::vector<Run*> arrivals_;       // guarded by mutex_: calls not yet in the loop
  bool driving_ = false;             // guarded by mutex_: a thread runs the loop

  // The rest belongs to the thread driving the loop (or to reset() while nobody does).
  llama_batch batch_;
  std::vector<Sequence> sequences_;
  std::vector<Run*> runs_;  // the calls in the loop, in order of arrival
  uint64_t admissions_ = 0;
  ThreadCounts threads_;
  int32_t generation_threads_ = 0;  // the count the context computes single tokens with now
};

/// A fresh context of 8192 positions for one tool call, tuned by `settings`. Fails with
/// "failed to create llama context".
Result<std::unique_ptr<EngineContext>> create_context(const Engine& engine,
                                                      const ContextSettings& settings);

}  // namespace quorvel

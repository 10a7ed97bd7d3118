// A paragraph far longer than the engine's window reaches the local engine in pieces that
// each fit, and none of it is lost or reordered on the way.

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/context.h"
#include "engine/generator.h"
#include "engine/real_engine.h"
#include "fakes/fake_generator.h"
#include "translation/pipeline.h"

namespace quorvel {
namespace {

using testing::RealEngineTest;

// Small beside the paragraph (one token per byte with the test vocabulary), large enough
// that the instructions and a piece leave room for an answer.
constexpr uint32_t WINDOW = 2048;
constexpr std::string_view CONSTANT_ANSWER = "Bonjour le monde.";

// One prompt as the engine was given it.
struct Asked {
  std::string text;        // the text it asks to translate
  std::size_t tokens = 0;  // the whole prompt's tokens, specials included
  std::string answer;
};

// Records every prompt with its length in the engine's own tokens, and every error the
// engine returns. One thread at a time.
class RecordingGenerator : public ForwardingGenerator {
 public:
  RecordingGenerator(Generator& target, const Engine& engine)
      : ForwardingGenerator(target), engine_(engine) {}

  Result<std::string> generate(std::string_view prompt, uint32_t max_new_tokens,
                               const SamplingParams& params,
                               const GenerationControl& control = NO_CONTROL) override {
    batches.push_back({asked(prompt)});
    auto answer = ForwardingGenerator::generate(prompt, max_new_tokens, params, control);
    if (answer) batches.back()[0].answer = *answer;
    if (!answer) errors.push_back(answer.error().message);
    return answer;
  }

  Result<std::vector<std::string>> generate_many(
      const std::vector<PromptRequest>& prompts, const SamplingParams& params,
      const OnResult& on_result, const GenerationControl& control = NO_CONTROL) override {
    std::vector<Asked>& batch = batches.emplace_back();
    for (const auto& request : prompts) batch.push_back(asked(request.prompt));
    auto answers = ForwardingGenerator::generate_many(
        prompts, params,
        [&](std::size_t i, const std::string& text) {
          batch[i].answer = text;
          return on_result(i, text);
        },
        control);
    if (!answers) errors.push_back(answers.error().message);
    return answers;
  }

  std::size_t tokens_of(std::string_view text, bool special) const {
    std::vector<llama_token> tokens(text.size() + 16);
    const int32_t count = engine_.api().llama_tokenize(
        engine_.vocab(), text.data(), static_cast<int32_t>(text.size()), tokens.data(),
        static_cast<int32_t>(tokens.size()), special, special);
    EXPECT_GE(count, 0);
    return static_cast<std::size_t>(std::max(count, 0));
  }

  std::vector<std::vector<Asked>> batches;  // one per call, its prompts in order
  std::vector<std::string> errors;

 private:
  Asked asked(std::string_view prompt) const {
    return {std::string(FakeGenerator::text_of(prompt)), tokens_of(prompt, true), {}};
  }

  const Engine& engine_;
};

// Several hundred distinct sentences of about 12,000 characters, the last one long.
std::string long_paragraph() {
  static constexpr std::string_view THINGS[] = {"garden", "river", "station", "letter", "bridge"};
  std::string text;
  for (int i = 1; text.size() < 11860; ++i) {
    text += fmt::format("Sentence {} is about the {} we saw. ", i, THINGS[i % 5]);
  }
  text +=
      "The last sentence is longer than the others, so that the final piece is long enough "
      "for the length check to refuse a three-word answer to it as well.";
  return text;
}

class LongParagraphTest : public RealEngineTest {};

TEST_F(LongParagraphTest, GoesToTheLocalEngineInPiecesThatFitItsWindow) {
  QUORVEL_LOAD_MODEL("constant.gguf");
  const LlamaApi& api = engine().api();
  llama_context_params params = api.llama_context_default_params();
  params.n_ctx = WINDOW;
  params.n_batch = PROMPT_BATCH;
  params.n_threads = params.n_threads_batch = 1;
  params.swa_full = false;
  llama_context* raw = api.llama_init_from_model(engine().model(), params);
  ASSERT_NE(raw, nullptr);
  EngineContext context(engine(), raw, static_cast<int32_t>(PROMPT_BATCH));
  RecordingGenerator recorder(context, engine());
  const uint32_t window = recorder.window_tokens().value_or(0);
  ASSERT_EQ(window, WINDOW);

  const std::string paragraph = long_paragraph();
  ASSERT_GT(recorder.tokens_of(paragraph, false), window);  // could never go whole
  const Translations result =
      translate_segments(recorder, {"fr", "en"}, std::vector<Segment>{{paragraph}});

  EXPECT_EQ(recorder.errors, std::vector<std::string>{});  // no "prompt too long"
  ASSERT_FALSE(recorder.batches.empty());
  const std::vector<Asked>& pieces = recorder.batches.front();  // the first pass, in order
  EXPECT_GE(pieces.size(), 5u);
  const std::size_t answer_tokens = recorder.tokens_of(CONSTANT_ANSWER, false);
  std::size_t largest = 0;
  for (const auto& batch : recorder.batches) {
    for (const auto& asked : batch) {
      largest = std::max(largest, asked.tokens);
      EXPECT_LT(asked.tokens + answer_tokens, window);
      // Cut short by a full window, the answer would lose its last words.
      EXPECT_EQ(asked.answer, CONSTANT_ANSWER);
    }
  }
  std::string rejoined;
  for (const auto& asked : pieces) rejoined += (rejoined.empty() ? "" : " ") + asked.text;
  // Every sentence reached the engine once, in the paragraph's order.
  EXPECT_EQ(rejoined, paragraph);
  // The three-word answer is far too short for any piece, so the checks refuse every one and
  // the paragraph comes back untranslated: its writer then puts the source back, byte for
  // byte. An accepted piece would make this an entry that mixes answers and sources.
  ASSERT_EQ(result.size(), 1u);
  EXPECT_FALSE(result[0]);
  std::size_t prompts = 0;
  for (const auto& batch : recorder.batches) prompts += batch.size();
  std::printf("%zu pieces, %zu prompts; the largest prompt %zu tokens of a %u token window\n",
              pieces.size(), prompts, largest, window);
}

}  // namespace
}  // namespace quorvel

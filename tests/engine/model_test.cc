/*
 * Checks strict integer parsing, the choice of GPU layers from the files in an engine directory,
 * the wording of load failures, and the state of new contexts. The first two tests need no more
 * than strings and a temporary directory. The ModelTest cases use the real runtime and go from a
 * bound API to a loaded model to contexts on it.
 */
#include "engine/model.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "engine/real_engine.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::RealEngineTest;
using testing::TempDir;

TEST(ParseStrictInt32, AcceptsOnlyPlainDecimalNumbersInRange) {
  // The last number exceeds 64 bits too, so parsing into a wider integer and comparing afterwards
  // would not be enough to refuse it.
  const std::map<std::string, std::optional<int32_t>> cases = {
      {"0", 0},
      {"8", 8},
      {"+6", 6},
      {"-4", -4},
      {"0007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {" 8", std::nullopt},
      {"8 ", std::nullopt},
      {"eight", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_strict_int32(text), expected) << '"' << text << '"';
  }
}

TEST(GpuLayersFor, OffloadsEverythingOnlyBesideAGpuBackend) {
  for (const char* gpu :
       {"libggml-vulkan.so", "libggml-metal.so", "libggml-cuda.so", "libggml-hip.so"}) {
    // A fresh directory for each name keeps the previous backend file from answering for the next
    // one. The files are empty, so their presence alone must move the result from 0 to -1.
    TempDir dir;
    testing::write_bytes(dir.file("libllama.so"), "");
    EXPECT_EQ(gpu_layers_for(dir.path()), 0);
    testing::write_bytes(dir.file(gpu), "");
    EXPECT_EQ(gpu_layers_for(dir.path()), -1) << gpu;
  }
}

class ModelTest : public RealEngineTest {};

TEST_F(ModelTest, LoadFailuresNameThePathAsGiven) {
  QUORVEL_REQUIRE_REAL_ENGINE();
  auto api = bind_runtime(testing::real_engine_dir());
  ASSERT_TRUE(api) << api.error().message;

  TempDir dir;
  testing::write_bytes(dir.file("broken.gguf"), "GGUF but not really");
  testing::write_bytes(dir.file("notes.gguf"), "just some text\n");
  // broken.gguf starts with the letters GGUF yet must give the same message as plain text, so the
  // wording cannot depend on how far the load got.
  const std::pair<std::string, std::string> cases[] = {
      {"no/such/model.gguf",
       "model file not found: no/such/model.gguf. Check TRANSLATE_LLM_MODEL, or unset it and run "
       "`quorvel model pull`."},
      {dir.file("notes.gguf"), dir.file("notes.gguf") +
                                   " is not a GGUF model file. Point "
                                   "TRANSLATE_LLM_MODEL at a .gguf model, or unset it and run "
                                   "`quorvel model pull`."},
      {dir.file("broken.gguf"), dir.file("broken.gguf") +
                                    " is not a GGUF model file. Point "
                                    "TRANSLATE_LLM_MODEL at a .gguf model, or unset it and run "
                                    "`quorvel model pull`."},
  };
  for (const auto& [path, message] : cases) {
    auto engine = load_model(*api, path, 0);
    ASSERT_FALSE(engine);
    EXPECT_EQ(engine.error().message, message);
  }
  // The explicit length keeps the NUL inside the path: 5 + 1 + 5 = 11 bytes. Without it the string
  // would end at "model" and test a missing file instead.
  auto nul = load_model(*api, fs::path(std::string("model\0.gguf", 11)), 0);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message, "model path contains NUL");
}

TEST_F(ModelTest, ContextsAreSizedAndTunedAndStartEmpty) {
  QUORVEL_LOAD_MODEL("tiny.gguf");
  auto n_threads = find_symbol(engine().api().llama, "llama_n_threads");
  ASSERT_TRUE(n_threads);

  // These settings do not come from read_settings(), so an AMBREL_PARALLEL in the environment
  // cannot reach them and change the 32 expected below.
  ContextSettings settings;
  settings.threads = {.batch = 1, .generation = 1};
  auto first = create_context(engine(), settings);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ((*first)->context_length(), CONTEXT_POSITIONS);
  EXPECT_EQ(reinterpret_cast<int32_t (*)(llama_context*)>(*n_threads)((*first)->context()), 1);
  // Leaves prompt tokens in the first context, which stays alive, so the empty list of the second
  // shows that they do not share them through the engine.
  ASSERT_TRUE((*first)->generate("<start_of_turn>user\nHi", 2, SamplingParams{}));
  EXPECT_FALSE((*first)->prompt_tokens().empty());

  // Prompts go together on 32 sequences on the CPU unless told otherwise.
  EXPECT_EQ((*first)->sequences(), 32);
  settings.parallel = 1;
  EXPECT_EQ((*create_context(engine(), settings))->sequences(), 1);

  // The next tool call's context carries nothing over.
  auto second = create_context(engine(), settings);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE((*second)->prompt_tokens().empty());
}

}  // namespace
}  // namespace quorvel

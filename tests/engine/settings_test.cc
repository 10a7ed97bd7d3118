/*
 * Checks how environment variables and a processor count become Settings. read() looks variables
 * up in a map instead of the process environment, so no test depends on the machine or disturbs
 * another, and label() names the failing row of a table. Values that cannot be used are handled in
 * two ways: tuning variables and the call limit fall back to defaults, the latter with a warning,
 * while remote variables turn `remote` into an error and leave the other settings readable.
 */
#include "engine/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quorvel {
namespace {

using Env = std::map<std::string, std::string>;

// The lookup holds `vars` by reference, and callers often pass a temporary map, so it must not be
// called after read() returns.
Settings read(const Env& vars, unsigned processors = 8) {
  return read_settings(
      [&vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        // Unset and set-but-empty have to stay distinct here, because AMBREL_LOG counts as set
        // even when it is empty.
        if (it == vars.end()) return std::nullopt;
        return it->second;
      },
      processors);
}

// The quotes make stray spaces visible, so the rows " 8" and "8 " can be told apart in a failure.
// An empty environment gives an empty label.
std::string label(const Env& vars) {
  std::string text;
  for (const auto& [name, value] : vars) text += name + "=\"" + value + "\" ";
  return text;
}

TEST(Settings, NothingSetGivesTheDefaults) {
  Settings settings = read({}, 24);
  // Half of 24 processors is 12 for the batch count, while generation stops at 8.
  EXPECT_EQ(settings.context.threads.batch, 12);
  EXPECT_EQ(settings.context.threads.generation, 8);
  EXPECT_TRUE(settings.context.threads.adapt);
  EXPECT_EQ(settings.context.flash_attn_type, std::nullopt);
  EXPECT_EQ(settings.context.swa_full, std::nullopt);
  EXPECT_EQ(settings.context.parallel, std::nullopt);
  EXPECT_EQ(settings.memory_file, std::nullopt);  // no folder to keep it in
  // Two layers: the outer one says that the variables held no error, the inner one whether any
  // server was named.
  ASSERT_TRUE(settings.remote.has_value());
  EXPECT_FALSE(settings.remote->has_value());  // the local engine
  EXPECT_FALSE(settings.runtime_log);
  EXPECT_EQ(settings.limits.call, std::chrono::seconds(45));
}

TEST(Settings, CallLimitIsWholeSecondsUpToADay) {
  // Each row gives the value, the seconds expected and whether a warning is due. Zero is a limit
  // of its own and not a request for the default, and an empty value gives 45 silently. A day is
  // 24 * 3600 = 86400, so 86401 is the first value refused. A plus sign is refused here, although
  // the thread counts accept "+6".
  const std::vector<std::tuple<std::string, int, bool>> cases = {
      {"", 45, false},     {"0", 0, false},   {"90", 90, false}, {"86400", 86400, false},
      {"86401", 45, true}, {"-1", 45, true},  {"+5", 45, true},  {"1.5", 45, true},
      {"ten", 45, true},   {" 30", 45, true},
  };
  for (const auto& [value, seconds, warned] : cases) {
    const CallLimits limits = read({{"TRANSLATE_CALL_SECONDS", value}}).limits;
    EXPECT_EQ(limits.call, std::chrono::seconds(seconds)) << value;
    // The warning quotes the value as it was written, and must be empty when no fallback took
    // place.
    EXPECT_EQ(limits.call_warning, warned ? "TRANSLATE_CALL_SECONDS=" + value +
                                                ": expected seconds from 0 to 86400; using 45"
                                          : "")
        << value;
  }
}

TEST(Settings, TuningVariablesAreReadStrictly) {
  // `parallel` has an initializer so that rows about other variables can leave it out. `threads`
  // is compared with the batch count alone; the generation count has its own test below.
  struct Case {
    Env env;
    int32_t threads;
    std::optional<int32_t> flash_attn;
    std::optional<bool> swa_full;
    std::optional<int32_t> parallel = std::nullopt;
  };
  // The expected values are llama's constants, but the variable does not follow llama's numbering:
  // 1 and 2 both mean on, and -1 means off although llama uses it for automatic.
  const std::optional<int32_t> on = LLAMA_FLASH_ATTN_TYPE_ENABLED;
  const std::optional<int32_t> off = LLAMA_FLASH_ATTN_TYPE_DISABLED;
  // Where a row expects 4 threads, that is the default for the 8 processors read() assumes.
  // Out-of-range values are not treated alike: 64 threads are taken as given, 1000 sequences are
  // lowered to MAX_PARALLEL, and zero or negative counts are ignored. AMBREL_SWA_FULL is compared
  // more strictly than the numbers, so "01" and "+1" leave it unset.
  const Case cases[] = {
      {{}, 4, std::nullopt, std::nullopt},
      {{{"AMBREL_THREADS", "+6"}}, 6, std::nullopt, std::nullopt},
      {{{"AMBREL_THREADS", "64"}}, 64, std::nullopt, std::nullopt},  // no cap when explicit
      {{{"AMBREL_THREADS", "0"}}, 4, std::nullopt, std::nullopt},
      {{{"AMBREL_THREADS", "-4"}}, 4, std::nullopt, std::nullopt},
      {{{"AMBREL_THREADS", " 8"}}, 4, std::nullopt, std::nullopt},
      {{{"AMBREL_THREADS", "8 "}}, 4, std::nullopt, std::nullopt},
      {{{"AMBREL_THREADS", "eight"}}, 4, std::nullopt, std::nullopt},
      {{{"AMBREL_THREADS", ""}}, 4, std::nullopt, std::nullopt},
      {{{"AMBREL_FLASH_ATTN", "2"}}, 4, on, std::nullopt},
      {{{"AMBREL_FLASH_ATTN", "0"}}, 4, off, std::nullopt},
      {{{"AMBREL_FLASH_ATTN", "-1"}}, 4, off, std::nullopt},
      {{{"AMBREL_FLASH_ATTN", "on"}}, 4, std::nullopt, std::nullopt},
      {{{"AMBREL_SWA_FULL", "1"}}, 4, std::nullopt, true},
      {{{"AMBREL_SWA_FULL", "0"}}, 4, std::nullopt, false},
      {{{"AMBREL_SWA_FULL", "true"}}, 4, std::nullopt, std::nullopt},
      {{{"AMBREL_SWA_FULL", "01"}}, 4, std::nullopt, std::nullopt},
      {{{"AMBREL_SWA_FULL", "+1"}}, 4, std::nullopt, std::nullopt},
      {{{"AMBREL_PARALLEL", "1"}}, 4, std::nullopt, std::nullopt, 1},
      {{{"AMBREL_PARALLEL", "+6"}}, 4, std::nullopt, std::nullopt, 6},
      {{{"AMBREL_PARALLEL", "1000"}}, 4, std::nullopt, std::nullopt, MAX_PARALLEL},
      {{{"AMBREL_PARALLEL", "0"}}, 4, std::nullopt, std::nullopt},
      {{{"AMBREL_PARALLEL", "-2"}}, 4, std::nullopt, std::nullopt},
      {{{"AMBREL_PARALLEL", "four"}}, 4, std::nullopt, std::nullopt},
      {{{"AMBREL_THREADS", "3"}, {"AMBREL_FLASH_ATTN", "1"}, {"AMBREL_SWA_FULL", "1"}},
       3,
       on,
       true},
  };
  for (const Case& c : cases) {
    const ContextSettings settings = read(c.env).context;
    EXPECT_EQ(settings.threads.batch, c.threads) << label(c.env);
    EXPECT_EQ(settings.flash_attn_type, c.flash_attn) << label(c.env);
    EXPECT_EQ(settings.swa_full, c.swa_full) << label(c.env);
    EXPECT_EQ(settings.parallel, c.parallel) << label(c.env);
  }
}

// Each count from its own variable, else from AMBREL_THREADS, else by default; only a
// generation count nobody set follows the load.
TEST(Settings, ThreadCountsAreSetTogetherOrApart) {
  // `adapt` is true where the generation count came from the default. Setting the batch count
  // alone leaves it true, while AMBREL_THREADS clears it because it sets both.
  struct Case {
    Env env;
    unsigned processors;
    int32_t batch;
    int32_t generation;
    bool adapt;
  };
  // By default the batch count is half the processors up to 16 and generation stops at 8, but 2
  // processors give 2 and not 1. An unusable value falls back one step, not straight to the
  // default: with AMBREL_THREADS=3, a generation count of 0 gives 3 and no adapting. With nothing
  // valid to fall back on, "x" and "-1" on 8 processors give 4 and 4, still adapting.
  const Case cases[] = {
      {{}, 2, 2, 2, true},
      {{}, 1, 1, 1, true},
      {{}, 0, 4, 4, true},  // the system did not say: counted as 8
      {{}, 32, 16, 8, true},
      {{}, 64, 16, 8, true},
      {{{"AMBREL_THREADS", "3"}}, 2, 3, 3, false},
      {{{"AMBREL_THREADS_BATCH", "6"}}, 8, 6, 4, true},
      {{{"AMBREL_THREADS_GENERATION", "1"}}, 8, 4, 1, false},
      {{{"AMBREL_THREADS", "3"}, {"AMBREL_THREADS_BATCH", "5"}}, 8, 5, 3, false},
      {{{"AMBREL_THREADS", "3"}, {"AMBREL_THREADS_GENERATION", "2"}}, 8, 3, 2, false},
      {{{"AMBREL_THREADS_BATCH", "2"}, {"AMBREL_THREADS_GENERATION", "1"}}, 8, 2, 1, false},
      {{{"AMBREL_THREADS", "3"}, {"AMBREL_THREADS_GENERATION", "0"}}, 8, 3, 3, false},
      {{{"AMBREL_THREADS_BATCH", "x"}, {"AMBREL_THREADS_GENERATION", "-1"}}, 8, 4, 4, true},
  };
  for (const Case& c : cases) {
    const ThreadCounts threads = read(c.env, c.processors).context.threads;
    // The processor count belongs in the label because the first rows have the same empty
    // environment and differ in nothing else.
    const std::string row = label(c.env) + std::to_string(c.processors) + " processors";
    EXPECT_EQ(threads.batch, c.batch) << row;
    EXPECT_EQ(threads.generation, c.generation) << row;
    EXPECT_EQ(threads.adapt, c.adapt) << row;
  }
}

TEST(Settings, MemoryFileFollowsTheEnvironment) {
  // LOCALAPPDATA comes before XDG_CACHE_HOME, and that before .cache in HOME; an empty
  // LOCALAPPDATA or a relative XDG_CACHE_HOME is passed over. TRANSLATE_MEMORY names the folder
  // itself, so no application folder is added below it. "off" turns the file off, while an empty
  // value counts as unset.
  const std::vector<std::pair<Env, std::string>> cases = {
      {{{"HOME", "/home/a"}}, "/home/a/.cache/com.quorvel.translate/memory.sqlite3"},
      {{{"HOME", "/home/a"}, {"XDG_CACHE_HOME", "/c"}}, "/c/com.quorvel.translate/memory.sqlite3"},
      {{{"HOME", "/home/a"}, {"XDG_CACHE_HOME", "relative"}},
       "/home/a/.cache/com.quorvel.translate/memory.sqlite3"},
      {{{"HOME", "/home/a"}, {"XDG_CACHE_HOME", "/c"}, {"LOCALAPPDATA", "/l"}},
       "/l/com.quorvel.translate/memory.sqlite3"},
      {{{"HOME", "/home/a"}, {"LOCALAPPDATA", ""}},
       "/home/a/.cache/com.quorvel.translate/memory.sqlite3"},
      {{{"HOME", "/home/a"}, {"TRANSLATE_MEMORY", "/m"}}, "/m/memory.sqlite3"},
      {{{"HOME", "/home/a"}, {"TRANSLATE_MEMORY", ""}},
       "/home/a/.cache/com.quorvel.translate/memory.sqlite3"},
      {{{"HOME", "/home/a"}, {"TRANSLATE_MEMORY", "off"}}, ""},
      {{}, ""},
  };
  for (const auto& [env, expected] : cases) {
    // A missing file is written as "" so that one column of strings can also express that nothing
    // is kept.
    auto file = read(env).memory_file;
    EXPECT_EQ(file ? file->string() : "", expected) << label(env);
  }
}

TEST(Settings, RuntimeLogIsKeptWhenAmbrelLogIsSetEvenEmpty) {
  EXPECT_FALSE(read({}).runtime_log);
  EXPECT_TRUE(read({{"AMBREL_LOG", ""}}).runtime_log);
  // Being set is what counts, so "0" does not switch the log off.
  EXPECT_TRUE(read({{"AMBREL_LOG", "0"}}).runtime_log);
}

TEST(Settings, RemoteServersAndKnobs) {
  // A blank list means that no server is wanted, not that an address is malformed, so this is no
  // error.
  auto none = read({{"TRANSLATE_LLM_URL", " "}}).remote;
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  // The list is cleaned before use: the final slash of the first address and the space after the
  // comma go, and the empty items left by ",," are skipped, which leaves two servers. The address
  // ending in /v1 is taken as OpenAI-compatible, the bare one as native.
  auto some = read({{"TRANSLATE_LLM_URL", "http://gpu1:8080/, https://gpu2/v1,,"},
                    {"TRANSLATE_LLM_SLOTS", "8"},
                    {"TRANSLATE_LLM_TIMEOUT", "30"},
                    {"TRANSLATE_LLM_API_KEY", "s3cret"}})
                  .remote;
  ASSERT_TRUE(some.has_value() && some->has_value()) << some.error().message;
  // The first star opens the result and the second the optional inside it. The reference points
  // into `some`, which has to outlive it.
  const RemoteSettings& settings = **some;
  ASSERT_EQ(settings.servers.size(), 2u);
  EXPECT_EQ(settings.servers[0].base, "http://gpu1:8080");
  EXPECT_EQ(settings.servers[0].api, RemoteApi::native);
  EXPECT_EQ(settings.servers[1].base, "https://gpu2/v1");
  EXPECT_EQ(settings.servers[1].api, RemoteApi::openai);
  EXPECT_EQ(settings.slots, 8);
  EXPECT_EQ(settings.idle_timeout, std::chrono::seconds(30));
  EXPECT_EQ(settings.api_key, "s3cret");
}

TEST(Settings, RemoteValuesThatCannotBeUsedGiveTheError) {
  // Rows about slots, timeout and key also carry a valid address, so the error can only come from
  // the variable under test. The texts are fragments, which leaves the rest of each message free
  // to change.
  const std::pair<Env, const char*> bad[] = {
      {{{"TRANSLATE_LLM_URL", "gpu1:8080"}}, "TRANSLATE_LLM_URL=gpu1:8080: each address must"},
      {{{"TRANSLATE_LLM_URL", "http://"}}, "names no host"},
      {{{"TRANSLATE_LLM_URL", "http://a b"}}, "no spaces"},
      {{{"TRANSLATE_LLM_URL", "http://a"}, {"TRANSLATE_LLM_SLOTS", "0"}}, "TRANSLATE_LLM_SLOTS=0"},
      {{{"TRANSLATE_LLM_URL", "http://a"}, {"TRANSLATE_LLM_SLOTS", "4x"}}, "expected 1 to 256"},
      {{{"TRANSLATE_LLM_URL", "http://a"}, {"TRANSLATE_LLM_TIMEOUT", "-1"}}, "seconds"},
      {{{"TRANSLATE_LLM_URL", "http://a"}, {"TRANSLATE_LLM_API_KEY", "a\nb"}}, "line break"},
  };
  for (const auto& [vars, message] : bad) {
    Settings settings = read(vars);
    ASSERT_FALSE(settings.remote.has_value()) << message;
    EXPECT_NE(settings.remote.error().message.find(message), std::string::npos)
        << settings.remote.error().message;
    // The rest is read as usual.
    EXPECT_EQ(settings.context.threads.batch, 4) << message;
  }
}

}  // namespace
}  // namespace quorvel

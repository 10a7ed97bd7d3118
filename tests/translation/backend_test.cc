#include "translation/backend.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "engine/engine_support.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Rows of the memory file, or -1 when it cannot be read.
int remembered_answers(const fs::path& file) {
  sqlite3* db = nullptr;
  int count = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM answers", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      count = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return count;
}

TEST(OpenBackend, UnusableRemoteSettingsFailEveryCallAndTouchNoMemory) {
  TempDir dir;
  Settings settings;
  settings.remote = fail(ErrorKind::invalid_argument, "TRANSLATE_LLM_SLOTS=0: expected 1 to 256");
  settings.memory_file = fs::path(dir.file("memory")) / MEMORY_FILE_NAME;
  auto backend = open_backend(settings);
  for (int call = 0; call < 2; ++call) {
    auto generator = backend->open_call();
    ASSERT_FALSE(generator);
    EXPECT_EQ(generator.error().message, "TRANSLATE_LLM_SLOTS=0: expected 1 to 256");
  }
  EXPECT_FALSE(fs::exists(dir.file("memory")));
}

TEST(OpenBackend, LocalEngineAnswersGoThroughTheMemoryOnce) {
  QUORVEL_REQUIRE_REAL_ENGINE(testing::test_model("constant.gguf"));
  TempDir dir;
  Settings settings;
  settings.engine = {testing::real_engine_dir().string(),
                     testing::test_model("constant.gguf").string()};
  settings.context.threads = {.batch = 1, .generation = 1};
  settings.context.parallel = 1;
  settings.memory_file = fs::path(dir.file("memory")) / MEMORY_FILE_NAME;
  auto backend = open_backend(settings);

  std::string first;
  {
    auto generator = backend->open_call();
    ASSERT_TRUE(generator) << generator.error().message;
    auto answer = (*generator)->generate("<start_of_turn>user\nHi", 3, SamplingParams{});
    ASSERT_TRUE(answer) << answer.error().message;
    first = *answer;
  }
  EXPECT_EQ(remembered_answers(*settings.memory_file), 1);
  // The next call runs on the same engine and memory: a new prompt is stored beside the
  // first.
  auto generator = backend->open_call();
  ASSERT_TRUE(generator) << generator.error().message;
  auto again = (*generator)->generate("<start_of_turn>user\nHi", 3, SamplingParams{});
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, first);
  EXPECT_EQ(remembered_answers(*settings.memory_file), 1);
  ASSERT_TRUE((*generator)->generate("<start_of_turn>user\nHo", 3, SamplingParams{}));
  EXPECT_EQ(remembered_answers(*settings.memory_file), 2);
}

}  // namespace
}  // namespace quorvel

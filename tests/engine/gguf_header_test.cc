#include "engine/gguf_header.h"

#include <gtest/gtest.h>

#include "engine/engine_support.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using testing::TempDir;

TEST(GgufHeader, ReadsTheArchitectureOfARealModel) {
  QUORVEL_REQUIRE_REAL_ENGINE(testing::test_model("tiny.gguf"));
  auto header = read_gguf_header(testing::test_model("tiny.gguf"));
  ASSERT_TRUE(header) << header.error().message;
  EXPECT_EQ(header->version, 3u);
  EXPECT_EQ(header->architecture, "gemma3");
  EXPECT_GT(header->tensor_count, 0u);
}

TEST(GgufHeader, RefusesWhatIsNotOne) {
  QUORVEL_REQUIRE_REAL_ENGINE(testing::test_model("tiny.gguf"));
  TempDir dir;
  const std::string real = testing::read_bytes(testing::test_model("tiny.gguf"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"zip", "PK\x03\x04 not a model"},
      {"cut", real.substr(0, 30)},  // inside the first key
      // A key claiming a length of 2^62 bytes.
      {"huge-key", std::string("GGUF\x03\0\0\0", 8) + std::string(8, '\0') +
                       std::string("\x01\0\0\0\0\0\0\0", 8) + std::string("\0\0\0\0\0\0\0\x40", 8)},
      // An array claiming 2^32 bytes in a file of 49: seeking past the end succeeds, so this
      // once took a minute of steps before failing.
      {"huge-array", std::string("GGUF\x03\0\0\0", 8) + std::string(8, '\0') +
                         std::string("\x01\0\0\0\0\0\0\0", 8) +
                         std::string("\x01\0\0\0\0\0\0\0k\x09\0\0\0\0\0\0\0", 17) +
                         std::string("\0\0\0\0\x01\0\0\0", 8)},
  };
  for (const auto& [name, bytes] : cases) {
    testing::write_bytes(dir.file(name), bytes);
    auto header = read_gguf_header(dir.file(name));
    ASSERT_FALSE(header) << name;
    EXPECT_EQ(header.error().message, dir.file(name) + " is not a GGUF file") << name;
  }
  EXPECT_EQ(read_gguf_header(dir.file("missing")).error().message,
            "reading " + dir.file("missing"));
}

}  // namespace
}  // namespace quorvel

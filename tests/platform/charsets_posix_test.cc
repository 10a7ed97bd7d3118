#include <gtest/gtest.h>

#include <string>

#include "platform/charsets.h"
#include "platform/files.h"

namespace quorvel {
namespace {

std::string fixture(const std::string& name) {
  return *read_file(std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/encodings/" + name, 1 << 20);
}

// Files iconv wrote: the detector names their encodings with confidence. (Only the ICU that
// Windows ships has a detector there, and Wine has none.)
TEST(CharsetGuesses, NameTheEncodingOfRealText) {
  const std::pair<const char*, const char*> cases[] = {
      {"russian-windows-1251.srt", "windows-1251"},
      {"japanese-shift_jis.html", "Shift_JIS"},
  };
  for (const auto& [file, label] : cases) {
    auto guesses = guess_charsets(fixture(file));
    ASSERT_FALSE(guesses.empty()) << file;
    EXPECT_EQ(guesses.front().label, label) << file;
    EXPECT_GE(guesses.front().confidence, 15) << file;
  }
}

}  // namespace
}  // namespace quorvel

#include "platform/charsets.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// The same words in each encoding, as iconv writes them.
TEST(Charsets, LegacyEncodingsConvertToUtf8) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
      {"Shift_JIS", "\x93\xFA\x96\x7B\x8C\xEA", "日本語"},
      {"GB2312", "\xD6\xD0\xCE\xC4", "中文"},
      {"big5", "\xA4\xA4\xA4\xE5", "中文"},
      {"euc-kr", "\xC7\xD1\xB1\xB9\xBE\xEE", "한국어"},
      // Labelled Latin-1, read as windows-1252 as browsers do: 0x93 and 0x94 are quotes.
      {" ISO-8859-1 ",
       "\x93"
       "caf\xE9\x94",
       "“café”"},
      {"windows-1250",
       "\x9A\x9D"
       "astn\xE1",
       "šťastná"},
      {"utf-16le", std::string("h\0\xE9\0", 4), "hé"},
  };
  for (const auto& c : cases) {
    const auto charset = charset_for_label(c.label);
    ASSERT_TRUE(charset) << c.label;
    auto text = decode_charset(c.bytes, *charset);
    ASSERT_TRUE(text) << c.label << ": " << text.error().message;
    EXPECT_EQ(*text, c.utf8) << c.label;
  }
}

TEST(Charsets, LabelsAndFailures) {
  EXPECT_EQ(charset_for_label("latin1")->name, "windows-1252");
  EXPECT_EQ(charset_for_label("GBK")->name, "GB18030");
  EXPECT_EQ(charset_for_label("sjis")->name, "Shift_JIS");
  EXPECT_FALSE(charset_for_label("utf-8"));
  EXPECT_FALSE(charset_for_label("x-user-defined-nonsense"));
  EXPECT_TRUE(is_utf8_label(" UTF8"));

  // A lead byte of Shift_JIS followed by the end of the text is no character.
  auto broken = decode_charset("ab\x93", *charset_for_label("shift_jis"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("the text is not valid Shift_JIS: "))
      << broken.error().message;
}

}  // namespace
}  // namespace quorvel

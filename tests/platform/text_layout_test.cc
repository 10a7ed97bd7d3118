// Line breaks and bidi runs: what both implementations (ICU, and the simpler Windows rules)
// must agree on.

#include "platform/text_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvel {
namespace {

std::vector<std::size_t> positions(const std::vector<LineBreak>& breaks) {
  std::vector<std::size_t> out;
  for (const auto& b : breaks) out.push_back(b.pos);
  return out;
}

TEST(TextLayout, BreaksAfterSpacesAndLineFeeds) {
  auto breaks = line_breaks("hello world\nnext", "en");
  EXPECT_EQ(positions(breaks), (std::vector<std::size_t>{6, 12, 16}));
  ASSERT_EQ(breaks.size(), 3u);
  EXPECT_FALSE(breaks[0].forced);
  EXPECT_TRUE(breaks[1].forced);
}

TEST(TextLayout, JapaneseBreaksBetweenCharactersButNotBeforeClosingMarks) {
  std::string text = "日本語の文章。次";  // 3 bytes a character
  auto at = positions(line_breaks(text, "ja"));
  EXPECT_NE(std::find(at.begin(), at.end(), 3u), at.end());
  EXPECT_EQ(std::find(at.begin(), at.end(), 18u), at.end()) << "a line starting with 。";
  EXPECT_EQ(at.back(), text.size());
}

struct RunCase {
  const char* text;
  bool rtl_paragraph;
  std::vector<std::pair<std::string, bool>> runs;  // visual order
};

TEST(TextLayout, VisualRunsOrderRightToLeftText) {
  const RunCase cases[] = {
      {"abc שלום עולם def", false, {{"abc ", false}, {"שלום עולם", true}, {" def", false}}},
      {"שלום abc def.", true, {{".", true}, {"abc def", false}, {"שלום ", true}}},
      {"plain text", false, {{"plain text", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    EXPECT_EQ(is_rtl_paragraph(text), c.rtl_paragraph);
    std::vector<std::pair<std::string, bool>> runs;
    for (const auto& r : visual_runs(text, c.rtl_paragraph)) {
      runs.push_back({text.substr(r.begin, r.end - r.begin), r.rtl});
    }
    EXPECT_EQ(runs, c.runs);
  }
}

TEST(TextLayout, ParagraphDirectionFollowsTheFirstStrongCharacter) {
  EXPECT_TRUE(is_rtl_paragraph("123 مرحبا abc"));
  EXPECT_FALSE(is_rtl_paragraph("(abc) שלום"));
  EXPECT_FALSE(is_rtl_paragraph("123"));
}

}  // namespace
}  // namespace quorvel

// Glyphs into lines, lines into blocks, blocks into the text the model sees and back.

#include <gtest/gtest.h>

#include "platform/text.h"
#include "translation/doc/pdf/block_text.h"
#include "translation/doc/pdf/blocks.h"
#include "translation/doc/pdf/lines.h"

namespace quorvel::pdf {
namespace {

// Builds a page the way the reader would: each word drawn glyph by glyph on a baseline,
// 0.5 em per glyph, words a third of an em apart.
class PageBuilder {
 public:
  PageBuilder() {
    page_.box = {0, 0, 600, 800};
    page_.fonts = {{"Body", {}, true},
                   {"Body-Bold", {.bold = true}, true},
                   {"Body-Italic", {.italic = true}, true}};
  }
  // Words at (x, baseline), each "word" a run of glyphs; `font` per word.
  PageBuilder& line(double x, double baseline, const std::vector<std::string>& words,
                    double size = 10, std::vector<std::size_t> fonts = {}) {
    for (std::size_t w = 0; w < words.size(); ++w) {
      std::size_t show = page_.show_count++;
      std::size_t pos = 0, start = 0;
      while (next_char(words[w], pos)) {
        Glyph g;
        g.text = words[w].substr(start, pos - start);
        start = pos;
        g.box = {x, baseline - 0.2 * size, x + 0.5 * size, baseline + 0.8 * size};
        g.baseline = baseline;
        g.size = size;
        g.font = fonts.empty() ? 0 : fonts[w];
        g.show = show;
        page_.glyphs.push_back(g);
        x += 0.5 * size;
      }
      x += size / 3;
    }
    return *this;
  }
  const PageText& page() const { return page_; }

 private:
  PageText page_;
};

std::vector<std::string> texts(const PageText& page) {
  std::vector<std::string> out;
  for (const TextBlock& block : find_blocks(page, find_lines(page))) {
    out.push_back(block_text(page, block).text);
  }
  return out;
}

TEST(PdfLayout, JoinsLinesIntoParagraphsAndSplitsWhereTheLayoutSays) {
  struct Case {
    const char* name;
    PageBuilder page;
    std::vector<std::string> blocks;
  };
  Case cases[] = {
      {"a paragraph of three lines",
       PageBuilder().line(50, 700, {"one", "two"}).line(50, 688, {"three"}).line(50, 676, {"four"}),
       {"one two three four"}},
      {"a hyphenated word is joined",
       PageBuilder().line(50, 700, {"trans-"}).line(50, 688, {"lation", "works"}),
       {"translation works"}},
      {"a hyphen before a capital stays",
       PageBuilder().line(50, 700, {"Jean-"}).line(50, 688, {"Paul"}),
       {"Jean- Paul"}},
      {"a larger heading is a block of its own",
       PageBuilder().line(50, 720, {"Title"}, 18).line(50, 696, {"body", "text"}),
       {"Title", "body text"}},
      {"a wide gap between lines splits blocks",
       PageBuilder().line(50, 700, {"first"}).line(50, 660, {"second"}),
       {"first", "second"}},
      {"list items are blocks of their own",
       PageBuilder()
           .line(50, 700, {"\xE2\x80\xA2", "apples"})
           .line(50, 688, {"\xE2\x80\xA2", "pears"}),
       {"\xE2\x80\xA2 apples", "\xE2\x80\xA2 pears"}},
      {"two columns on the same baselines stay apart",
       PageBuilder()
           .line(50, 700, {"left", "one"})
           .line(50, 688, {"left", "two"})
           .line(320, 700, {"right", "one"})
           .line(320, 688, {"right", "two"}),
       {"left one left two", "right one right two"}},
      {"a short line followed by a longer one ended its paragraph",
       PageBuilder()
           .line(50, 700, {"Short."})
           .line(50, 688, {"a", "much", "longer", "line", "of", "text"}),
       {"Short.", "a much longer line of text"}},
      {"a table cell's text and the paragraph under the table stay apart",
       PageBuilder().line(300, 700, {"310"}).line(50, 688, {"The", "committee", "thanked", "them"}),
       {"310", "The committee thanked them"}},
      {"a heading's hyphenated word joins whatever its indentation",
       PageBuilder()
           .line(50, 700, {"3", "Prioritization", "of", "Re-"}, 14)
           .line(80, 683, {"pairs"}, 14),
       {"3 Prioritization of Repairs"}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(c.page.page()), c.blocks) << c.name;
}

TEST(PdfLayout, JapaneseLinesJoinWithoutSpace) {
  PageText page = PageBuilder()
                      .line(50, 700, {"\xE6\x97\xA5\xE6\x9C\xAC"})
                      .line(50, 688, {"\xE8\xAA\x9E"})
                      .page();
  EXPECT_EQ(texts(page), std::vector<std::string>{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"});
}

TEST(PdfLayout, OtherStylesTravelAsTagsAndComeBackAsRuns) {
  PageBuilder builder;
  builder.line(50, 700, {"plain", "bold", "and", "slanted", "words"}, 10, {0, 1, 0, 2, 0});
  const PageText& page = builder.page();
  auto blocks = find_blocks(page, find_lines(page));
  ASSERT_EQ(blocks.size(), 1u);
  BlockText text = block_text(page, blocks[0]);
  EXPECT_EQ(text.text, "plain <g1>bold</g1> and <g2>slanted</g2> words");
  EXPECT_EQ(text.tags, TagPolicy::strip);
  ASSERT_EQ(text.tag_styles.size(), 2u);

  auto runs = translation_runs("<g2>schief</g2> und <g1>fett</g1>", text.base, text.tag_styles);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "schief");
  EXPECT_TRUE(runs[0].style.italic);
  EXPECT_EQ(runs[1].text, " und ");
  EXPECT_FALSE(runs[1].style.bold);
  EXPECT_TRUE(runs[2].style.bold);
  // A lost or unknown tag leaves the words in the main style.
  auto lost = translation_runs("fett <g7>x</g7>", text.base, text.tag_styles);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].text, "fett x");
}

TEST(PdfLayout, AlignmentIsReadFromTheLines) {
  PageText centred = PageBuilder()
                         .line(100, 700, {"a", "long", "centred", "line"})
                         .line(114, 688, {"a", "shorter", "one"})
                         .page();
  auto blocks = find_blocks(centred, find_lines(centred));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].align, Align::centre);
  EXPECT_NEAR(blocks[0].line_height, 12, 1e-9);
}

TEST(PdfLayout, OnlyTextWithLettersIsWorthSending) {
  EXPECT_TRUE(has_words("Page 3"));
  EXPECT_FALSE(has_words("3"));
  EXPECT_FALSE(has_words("12.5 % \xE2\x80\x93 (4)"));
}

// A paragraph spread over two blocks gets its translation cut in the same proportions, at
// a space where there is one, styles kept on both sides of the cut.
TEST(PdfLayout, ATranslationIsCutForTheBlocksOfItsParagraph) {
  const FontStyle bold{.bold = true};
  std::vector<pdf::Run> runs = {{"eins zwei ", {}}, {"drei", bold}, {" vier", {}}};
  auto parts = split_runs(runs, {1, 1});
  ASSERT_EQ(parts.size(), 2u);
  std::string first, second;
  for (const pdf::Run& run : parts[0]) first += run.text;
  for (const pdf::Run& run : parts[1]) second += run.text;
  EXPECT_EQ(first + second, "eins zwei drei vier");
  EXPECT_EQ(first, "eins zwei ");
  ASSERT_EQ(parts[1].size(), 2u);
  EXPECT_TRUE(parts[1][0].style.bold);
  EXPECT_FALSE(parts[1][1].style.bold);
  // Without spaces the cut falls where the proportions say.
  auto unspaced = split_runs({{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x96\x87", {}}}, {1, 1});
  EXPECT_EQ(unspaced[0][0].text, "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(unspaced[1][0].text, "\xE8\xAA\x9E\xE6\x96\x87");
}

TEST(PdfLayout, AParagraphLeftOpenIsTakenUpOnlyByASmallLetter) {
  const std::vector<pdf::Run> open = {{"the costs of re-", {}}};
  EXPECT_TRUE(continues_paragraph(open, {{"pairs rose.", {}}}));
  EXPECT_FALSE(continues_paragraph(open, {{"Repairs rose.", {}}}));
  EXPECT_FALSE(continues_paragraph({{"the costs rose.", {}}}, {{"then more", {}}}));
}

}  // namespace
}  // namespace quorvel::pdf

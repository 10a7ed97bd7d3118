// Long paragraphs in pieces: cut at sentence ends within the budget, tags across a cut closed
// and opened again, and joined back whole and in order.

#include "translation/long_segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_generator.h"
#include "translation/inline_tags.h"
#include "translation/pipeline.h"

namespace quorvel {
namespace {

std::string sentences(std::size_t count, std::string_view word) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ' ';
    text += "Sentence " + std::to_string(i) + " says " + std::string(word) + ".";
  }
  return text;
}

std::vector<std::string> texts_of(const SegmentPieces& split) {
  std::vector<std::string> out;
  for (const auto& piece : split.pieces) out.push_back(piece.text);
  return out;
}

TEST(LongSegments, PieceBudgetFitsTheWindow) {
  EXPECT_EQ(piece_budget(32768u), DEFAULT_PIECE_BYTES);
  // Unknown window: the assumed one.
  EXPECT_EQ(piece_budget(std::nullopt), piece_budget(ASSUMED_WINDOW_TOKENS));
  // Half a token per byte for the piece and three quarters for its answer, plus the prompt.
  for (uint32_t window : {1024u, 2048u, 4096u}) {
    const std::size_t budget = piece_budget(window);
    EXPECT_LE(budget / 2 + budget * 3 / 4 + 300, window) << window;
  }
  EXPECT_GT(piece_budget(64u), 0u);
}

TEST(LongSegments, CutAtSentenceEndsWithinTheBudget) {
  struct Case {
    const char* name;
    Segment segment;
    std::size_t budget;
    std::vector<std::string> pieces;
  };
  const std::string words(150, 'w');
  const Case cases[] = {
      {"within the budget: one piece", {"Short. Text."}, 200, {"Short. Text."}},
      {"sentences packed as many as fit",
       {sentences(12, "hello")},
       200,
       {sentences(8, "hello"), sentences(12, "hello").substr(sentences(8, "hello").size() + 1)}},
      {"a sentence over the budget is cut between words",
       {words + " " + words + " " + words},
       320,
       {words + " " + words, words}},
      {"a pair across a cut is closed and opened again; opening tags go with their words",
       {"<g1>" + sentences(8, "alpha") + " " + sentences(8, "betas") + "</g1> <g2>" +
            sentences(2, "gamma") + "</g2>",
        TagPolicy::strip,
        {1}},
       200,
       {"<g1>" + sentences(8, "alpha") + "</g1>", "<g1>" + sentences(8, "betas") + "</g1>",
        "<g2>" + sentences(2, "gamma") + "</g2>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Segment segments[] = {c.segment};
    const auto split = split_long_segments(segments, c.budget);
    EXPECT_EQ(texts_of(split), c.pieces);
    for (const auto& piece : split.pieces) {
      EXPECT_EQ(piece.tags, c.segment.tags);
      EXPECT_EQ(piece.links, c.segment.links);
      if (piece.tags != TagPolicy::none) {
        EXPECT_TRUE(keeps_inline_tags(piece.text, piece.text));
      }
    }
    // Each piece "translated" to itself: the join gives back the source.
    Translations same;
    for (const auto& piece : split.pieces) same.push_back(piece.text);
    EXPECT_EQ(join_segment_pieces(split, same), Translations{c.segment.text});
  }
}

TEST(LongSegments, JoinTakesOutTheExtraTagsAndFillsMissingPieces) {
  const Segment segment{"<g1>" + sentences(8, "alpha") + " " + sentences(8, "betas") + "</g1>",
                        TagPolicy::strip};
  const Segment segments[] = {Segment{"short"}, segment};
  const auto split = split_long_segments(segments, 200);
  ASSERT_EQ(split.pieces.size(), 3u);
  EXPECT_EQ(join_segment_pieces(split, {"court", "<g1>A.</g1>", "<g1>B.</g1>"}),
            (Translations{"court", "<g1>A. B.</g1>"}));
  // A piece without a translation keeps its source text; a segment with none has none.
  EXPECT_EQ(join_segment_pieces(split, {"court", "<g1>A.</g1>", std::nullopt}),
            (Translations{"court", "<g1>A. " + sentences(8, "betas") + "</g1>"}));
  EXPECT_EQ(join_segment_pieces(split, {std::nullopt, std::nullopt, std::nullopt}),
            (Translations{std::nullopt, std::nullopt}));
}

// A generator whose window makes a budget of a few hundred bytes.
class SmallWindow : public FakeGenerator {
 public:
  std::optional<uint32_t> window_tokens() const override { return 800; }
};

TEST(LongSegments, PipelineSendsPiecesInOneBatchAndJoinsThemInOrder) {
  SmallWindow generator;
  const std::string long_text = sentences(60, "hello");
  const Segment segments[] = {Segment{"Title"}, Segment{long_text}};
  const auto translations = translate_segments(generator, {"de", "en"}, segments);
  const std::size_t budget = piece_budget(800u);
  ASSERT_GT(long_text.size(), 3 * budget);
  EXPECT_EQ(generator.batch_calls(), 1u);
  std::string rebuilt;
  for (const auto& text : generator.texts()) {
    EXPECT_LE(text.size(), budget);
    if (text != "Title") rebuilt += (rebuilt.empty() ? "" : " ") + text;
  }
  EXPECT_EQ(rebuilt, long_text);
  ASSERT_EQ(translations.size(), 2u);
  ASSERT_TRUE(translations[1]);
  // Each piece answered "[xx] piece": the answers in order, the source's spaces between.
  std::string expected;
  for (const auto& text : generator.texts()) {
    if (text != "Title") expected += (expected.empty() ? "" : " ") + ("[xx] " + text);
  }
  EXPECT_EQ(*translations[1], expected);
}

}  // namespace
}  // namespace quorvel

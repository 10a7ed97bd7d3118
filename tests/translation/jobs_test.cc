// A whole Markdown file through a model that drops every tag: each paragraph still comes
// back translated, links keep their targets, and the result says which rung was needed.
#include "translation/jobs.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fakes/fake_generator.h"
#include "support/temp_dir.h"
#include "translation/inline_tags.h"

namespace quorvel {
namespace {

// Three paragraphs count: the heading, one with a link and emphasis, and a plain one. Only the
// middle one has tags to lose, so the first two cases report a single paragraph on a rung.
constexpr std::string_view SOURCE =
    "# Guide\n\n"
    "Read [the manual](https://x.org/manual) *carefully* before you start.\n\n"
    "Plain text here.\n";

// Drops tags, refuses the pieces between them, and says the whole in other words.
std::string reworded(std::string_view text, const SamplingParams&) {
  // Has to come first: a tagged text gets an answer without tags, which is not accepted, and that
  // sends the paragraph on to its pieces.
  if (has_inline_tags(text)) return "[fr] " + strip_inline_tags(text);
  // The paragraph as a whole, without tags, is what gets asked for after the pieces fail. The
  // answer contains no "the manual", so the link cannot be placed around its words and is
  // appended, while the emphasis is dropped.
  if (text == "Read the manual carefully before you start.") {
    return "Lisez le guide attentivement avant de commencer.";
  }
  // An empty answer counts as a failure. "before you start." would still be answered, but the
  // failed pieces are enough to move the whole paragraph to the next rung.
  if (text == "Read" || text == "the manual" || text == "carefully") return {};
  return "[fr] " + std::string(text);
}

TEST(FileJob, ParagraphsWhoseTagsAreLostAreTranslatedAndKeepTheirLinks) {
  struct Case {
    std::string name;
    std::string source;
    FakeGenerator::Answer answer;
    std::string written;
    std::string ladder;  // between "to French" and ". Wrote:"
  };
  const Case cases[] = {
      {"in pieces", std::string(SOURCE), FakeGenerator::tags_lost("fr"),
       "# [fr] Guide\n\n"
       "[fr] Read [[fr] the manual](https://x.org/manual) *[fr] carefully* [fr] before you "
       "start.\n\n[fr] Plain text here.\n",
       "; 1 paragraph translated in pieces between its formatting"},
      {"without the formatting", std::string(SOURCE), reworded,
       "# [fr] Guide\n\n"
       "Lisez le guide attentivement avant de commencer. [the manual](https://x.org/manual)\n\n"
       "[fr] Plain text here.\n",
       "; 1 paragraph without its formatting"},
      {"one paragraph on each rung",
       "Read *this* now.\n\nAnd [that](https://y.org) later, please.\n\nNo [way](https://z.org).\n",
       [](std::string_view text, const SamplingParams&) -> std::string {
         if (has_inline_tags(text)) return "[fr] " + strip_inline_tags(text);
         // Sends each paragraph to a different rung. "this" fails as a piece, but "Read this now."
         // is answered whole and the emphasis goes back around "this". The second paragraph has
         // all its pieces answered. In the third, "No" and "way" fail as pieces and "No way."
         // fails as a whole, so the original stays.
         if (text == "this" || text.starts_with("No") || text == "way") return {};
         return "[fr] " + std::string(text);
       },
       "[fr] Read *this* now.\n\n[fr] And [[fr] that](https://y.org) [fr] later, please.\n\n"
       "No [way](https://z.org).\n",
       "; 1 paragraph translated in pieces between its formatting, 1 without its formatting, 1 "
       "kept in the original"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::write_bytes(dir.file("a.md"), c.source);
    auto job = prepare_file_job(dir.file("a.md"), {"fr", "en"}, std::nullopt);
    ASSERT_TRUE(job);
    FakeGenerator generator(c.answer);
    SilentProgress progress;
    auto result = run_file_job(*job, generator, progress);
    ASSERT_TRUE(result);
    // Only the last case keeps a paragraph, and the end of its ladder text tells so. The same
    // string then decides between "3" and "2 of 3" and the expected number kept.
    const std::string kept =
        c.ladder.ends_with("kept in the original")
            ? "\nNote: 1 paragraph(s) were kept in the original language because a reliable "
              "translation could not be produced."
            : "";
    // A paragraph kept in the original does not count as translated, but one that lost its
    // formatting does.
    EXPECT_EQ(result->text, "Translated " + std::string(kept.empty() ? "3" : "2 of 3") +
                                " paragraphs to French" + c.ladder + ". Wrote:\n" +
                                dir.file("a.fr.md") + kept);
    // The output goes beside the source, with the target language put before the extension: a.md
    // becomes a.fr.md.
    EXPECT_EQ(testing::read_bytes(dir.file("a.fr.md")), c.written);
    // The same facts as fields.
    EXPECT_EQ(result->paragraphs, 3u);
    EXPECT_EQ(result->kept, kept.empty() ? 0u : 1u);
    EXPECT_EQ(result->fallback.kept, result->kept);
    EXPECT_EQ(result->output_path, dir.file("a.fr.md"));
  }
}

TEST(FileJob, ADocumentThatNeededNoRungKeepsItsResultText) {
  testing::TempDir dir;
  testing::write_bytes(dir.file("a.md"), std::string(SOURCE));
  // No source given: the result names the one detected from the leading paragraphs.
  auto job = prepare_file_job(dir.file("a.md"), {"fr", std::nullopt}, std::nullopt);
  ASSERT_TRUE(job);
  // The default fake brings the tags back, so no paragraph needs a rung and the result text has
  // nothing between the language and the full stop.
  FakeGenerator generator;
  SilentProgress progress;
  auto result = run_file_job(*job, generator, progress);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "Translated 3 paragraphs to French. Wrote:\n" + dir.file("a.fr.md"));
  EXPECT_EQ(result->source, "en");
  // Compared with a default value, so a nonzero count on any rung fails the test.
  EXPECT_EQ(result->fallback, FallbackCounts{});
}

// Only formats that make bilingual copies accept the option; the refusal comes before any
// translation.
TEST(FileJob, ABilingualCopyOfAFormatThatMakesNoneIsRefused) {
  testing::TempDir dir;
  testing::write_bytes(dir.file("a.md"), std::string(SOURCE));
  // The last argument asks for the bilingual copy. The refusal comes from preparing the job, so no
  // generator is needed here.
  auto job = prepare_file_job(dir.file("a.md"), {"fr", "en"}, std::nullopt, true);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error().message, "bilingual copies are made of PDF files only, not .md");
}

}  // namespace
}  // namespace quorvel

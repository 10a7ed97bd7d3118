// The fallback ladder as the pipeline climbs it: which rung settles a segment whose answers
// lost their tags, what reaches the model on each rung, and how the rungs are counted.
#include "translation/ladder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_generator.h"
#include "translation/inline_tags.h"
#include "translation/pipeline.h"

namespace quorvel {

// Found by GoogleTest through the type's own namespace, so failures print the counts.
void PrintTo(const FallbackCounts& c, std::ostream* os) {
  *os << "{again " << c.asked_again << ", pieces " << c.in_pieces << ", plain "
      << c.without_formatting << ", kept " << c.kept << "}";
}

namespace {

const TranslationRequest TO_GERMAN{"de", "en"};

// Loses the tags of a tagged text; answers an untagged one with `plain` (empty: refused).
FakeGenerator::Answer loses_tags_then(std::function<std::string(std::string_view)> plain) {
  return [plain](std::string_view text, const SamplingParams&) {
    if (has_inline_tags(text)) return "[de] " + strip_inline_tags(text);
    return plain(text);
  };
}

std::string de(std::string_view text) {
  return "[de] " + std::string(text);
}

// Pieces refused (short texts), whole plain texts translated.
std::string only_long(std::string_view text) {
  return text.size() > 12 ? de(text) : std::string();
}

std::string refused(std::string_view) {
  return {};
}

TEST(Ladder, EachRungIsTriedOnlyWhenTheOneBeforeFails) {
  struct Case {
    std::string name;
    FakeGenerator::Answer answer;
    Segment segment;
    std::optional<std::string> translation;
    FallbackCounts counts;
    std::vector<std::string> ladder_texts;  // what reached the model after the two passes
  };
  const Segment link{"Read <g1>the manual</g1> on <x2/> first.", TagPolicy::required, {1}};
  const std::vector<Case> cases = {
      {"tags kept on the retry",
       [](std::string_view text, const SamplingParams& params) {
         return params.temperature > 0 ? de(strip_inline_tags(text)) : de(text);
       },
       link,
       de(link.text),
       {1, 0, 0, 0},
       {}},
      {"pieces between the tags",
       loses_tags_then(de),
       link,
       "[de] Read <g1>[de] the manual</g1> [de] on <x2/> [de] first.",
       {0, 1, 0, 0},
       {"Read", "the manual", "on", "first."}},
      {"plain text with the link found",
       loses_tags_then(only_long),
       link,
       "[de] Read <g1>the manual</g1> on  first. <x2/>",
       {0, 0, 1, 0},
       {"Read", "the manual", "on", "first.", "Read the manual on  first."}},
      {"kept when nothing is accepted",
       loses_tags_then(refused),
       link,
       std::nullopt,
       {0, 0, 0, 1},
       {"Read", "the manual", "on", "first.", "Read the manual on  first."}},
      {"a Word paragraph climbs too instead of losing its spans",
       loses_tags_then(only_long),
       {"<g1>Bold</g1> and <g2>linked</g2> words", TagPolicy::strip},
       "[de] <g1>Bold</g1> and <g2>linked</g2> words",
       {0, 0, 1, 0},
       {"Bold", "and", "linked", "words", "Bold and linked words"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGenerator generator(c.answer);
    const Segment segments[] = {c.segment};
    FallbackCounts counts;
    auto got = translate_segments(generator, TO_GERMAN, segments, nullptr, &counts);
    EXPECT_EQ(got, Translations{c.translation});
    EXPECT_EQ(counts, c.counts);
    auto texts = generator.texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 2, texts.end()), c.ladder_texts);
    for (const auto& call : generator.calls()) EXPECT_TRUE(call.batched);
  }
}

TEST(Ladder, EachRungIsOneBatchAndDuplicatesCountWhereTheyStand) {
  FakeGenerator generator(loses_tags_then(de));
  const Segment segments[] = {{"One <g1>two</g1> three.", TagPolicy::required},
                              {"Plain words"},
                              {" One <g1>two</g1> three. ", TagPolicy::required},
                              {"Two <g1>three</g1>", TagPolicy::strip}};
  FallbackCounts counts;
  auto got = translate_segments(generator, TO_GERMAN, segments, nullptr, &counts);
  EXPECT_EQ(got, (Translations{"[de] One <g1>[de] two</g1> [de] three.", "[de] Plain words",
                               "[de] One <g1>[de] two</g1> [de] three.",
                               "[de] Two <g1>[de] three</g1>"}));
  EXPECT_EQ(counts, (FallbackCounts{0, 3, 0, 0}));
  // Two passes, then one batch of the distinct pieces: "two" and "three." only once.
  EXPECT_EQ(generator.batch_calls(), 3u);
  EXPECT_EQ(generator.calls().size(), 3u + 2u + 5u);
}

TEST(Ladder, AnEngineErrorInAPieceSendsTheSegmentToTheNextRung) {
  FakeGenerator generator(loses_tags_then(de));
  generator.fail_at(3);  // the first piece
  const Segment segments[] = {{"Read <g1>the guide</g1> now.", TagPolicy::required, {1}}};
  FallbackCounts counts;
  auto got = translate_segments(generator, TO_GERMAN, segments, nullptr, &counts);
  EXPECT_EQ(got, Translations{"[de] Read <g1>the guide</g1> now."});
  EXPECT_EQ(counts, (FallbackCounts{0, 0, 1, 0}));
  EXPECT_EQ(generator.texts().back(), "Read the guide now.");
}

TEST(Ladder, AStopDuringTheLadderEndsIt) {
  FakeGenerator generator(loses_tags_then(de));
  std::stop_source stop;
  generator.before_prompt = [&](std::size_t n) {
    if (n == 3) stop.request_stop();
  };
  SilentProgress progress(stop.get_token());
  const Segment segments[] = {{"Read <g1>the guide</g1> now.", TagPolicy::required}};
  (void)translate_segments(generator, TO_GERMAN, segments, &progress);
  EXPECT_EQ(generator.calls().size(), 2u);  // neither a piece nor the plain text was sent
}

}  // namespace
}  // namespace quorvel

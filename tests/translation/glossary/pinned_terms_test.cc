/*
 * Follows glossary terms through a translation: pin_terms swaps each term it finds for a
 * placeholder tag, and restore_terms puts the target words into the answer. The last test sends
 * whole requests through translate_with_terms, once with a generator that keeps the tags, once
 * with one that drops them, and once without a glossary.
 */
#include "translation/glossary/pinned_terms.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_generator.h"
#include "translation/glossary/term_translation.h"
#include "translation/inline_tags.h"

namespace quorvel {
namespace {

// "Quorvel" maps to itself, the case of a name that must stay untranslated, and the last term has
// several words and a comma.
Glossary sample_glossary() {
  return {"g.csv",
          {{"widget", "Gadget"}, {"Quorvel", "Quorvel"}, {"power supply, external", "Netzteil"}}};
}

TEST(PinnedTerms, TermsBecomePlaceholdersAfterTheFormatsOwnTags) {
  const Glossary glossary = sample_glossary();
  const TermMatcher matcher(glossary.terms);
  struct Case {
    Segment segment;
    std::string_view pinned;
    std::vector<PinnedTerm> terms;
  };
  // New ids start above those already in the text: after g1 and x2 the terms get 3 and 4. A term
  // whose target equals its source keeps the spelling found in the text, so "QUORVEL" is not
  // turned into "Quorvel".
  const Case cases[] = {
      {{"Widgets are great."}, "<x1/> are great.", {{1, "Gadget"}}},
      {{"QUORVEL's widget"}, "<x1/>'s <x2/>", {{1, "QUORVEL"}, {2, "Gadget"}}},
      {{"A <g1>widget</g1> and <x2/>: power supply, external", TagPolicy::required},
       "A <g1><x3/></g1> and <x2/>: <x4/>",
       {{3, "Gadget"}, {4, "Netzteil"}}},
      {{"No terms here."}, "No terms here.", {}},
  };
  for (const auto& [segment, pinned, terms] : cases) {
    const PinnedSegment out = pin_terms(segment, glossary, matcher);
    EXPECT_EQ(out.segment.text, pinned);
    EXPECT_EQ(out.terms, terms) << segment.text;
    EXPECT_EQ(out.segment.pinned, !terms.empty());
    // A lost placeholder would lose a word of the sentence, so pinning raises the policy to
    // required; a segment without terms keeps its own.
    EXPECT_EQ(out.segment.tags, terms.empty() ? segment.tags : TagPolicy::required);
    EXPECT_FALSE(out.unpinnable);
  }
  // Plain text that reads as a tag cannot carry term tags.
  const auto literal = pin_terms(Segment{"<x1/> widget"}, glossary, matcher);
  EXPECT_TRUE(literal.unpinnable);
  EXPECT_EQ(literal.segment.text, "<x1/> widget");
}

TEST(PinnedTerms, RestoredOnlyWhenEachTermComesBackOnce) {
  const std::vector<PinnedTerm> terms = {{3, "Gadget"}, {4, "Quorvel"}};
  // Terms are matched by id and not by position: x4 comes first in the answer and still becomes
  // "Quorvel". The g1 pair belongs to no term and stays.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"<x4/> und <g1><x3/></g1>", "Quorvel und <g1>Gadget</g1>"},
      {"<x4/> und", std::nullopt},          // a term dropped
      {"<x4/> <x3/> <x3/>", std::nullopt},  // a term doubled
  };
  for (const auto& [answer, expected] : cases) {
    EXPECT_EQ(restore_terms(answer, terms), expected) << answer;
  }
}

TEST(TermTranslation, EveryTranslatedSegmentHoldsItsTerms) {
  auto glossary = std::make_shared<const Glossary>(sample_glossary());
  const TranslationRequest request{"de", "en", glossary};
  const std::vector<Segment> segments = {
      {"Widgets are great, and widget sells."}, {"Nothing to pin here."}, {"Quorvel"}};
  // Keeps tags: every term comes back as the glossary writes it.
  FakeGenerator keeping;
  TermCounts counts;
  auto kept = translate_with_terms(keeping, request, segments, nullptr, nullptr, &counts);
  EXPECT_EQ(kept[0], "[xx] Gadget are great, and Gadget sells.");
  EXPECT_EQ(kept[1], "[xx] Nothing to pin here.");
  EXPECT_EQ(kept[2], "Quorvel");  // a term alone needs no model
  // Two terms in the first segment and the lone "Quorvel" in the third.
  EXPECT_EQ(counts.applied, 3u);
  EXPECT_EQ(counts.fallback, 0u);

  // Drops placeholders: the pieces between the terms are translated alone.
  FakeGenerator dropping([](std::string_view text, const SamplingParams&) {
    return "[xx] " + strip_inline_tags(text);
  });
  auto pieces = translate_with_terms(dropping, request, segments, nullptr, nullptr, &counts);
  // The text between the placeholders is "are great, and" and "sells."; each is answered
  // separately, hence two "[xx]" marks, while the terms keep their places.
  EXPECT_EQ(pieces[0], "Gadget [xx] are great, and Gadget [xx] sells.");
  EXPECT_EQ(pieces[1], "[xx] Nothing to pin here.");
  // Only the first segment falls back: the second has no term to lose, and the third never reaches
  // the generator.
  EXPECT_EQ(counts.fallback, 1u);

  // Without a glossary nothing changes.
  FakeGenerator plain;
  auto untouched = translate_with_terms(plain, {"de", "en"}, segments);
  EXPECT_EQ(untouched[0], "[xx] Widgets are great, and widget sells.");
}

}  // namespace
}  // namespace quorvel

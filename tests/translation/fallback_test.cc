/*
 * Exercises two ways to rescue a segment whose translation lost its inline tags: translating the
 * text between the tags piece by piece, and putting the tags back on a translation made without
 * them. The first test runs pieces_to_translate, an upper-casing function in place of a model, and
 * join_pieces in that order, then checks the result against the source's tags. The second hands
 * place_formatting a tagged source, a plain translation and a table of known piece translations,
 * and compares where each tag lands.
 */
#include "translation/fallback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "translation/inline_tags.h"

namespace quorvel {
namespace {

// Changes only a to z, so the bytes of multi-byte UTF-8 characters, digits and punctuation come
// through as they were, and a changed letter in the result shows which text was sent.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

TEST(Fallback, PiecesBetweenTagsAreSentAloneAndPutBackBetweenThem) {
  struct Case {
    std::string tagged;
    // Pieces come without their outer spaces: "Read " is sent as "Read", and join_pieces takes the
    // space back from the tagged source.
    std::vector<std::string> sent;
    std::string joined;  // each sent piece upper-cased
  };
  const Case cases[] = {
      {"Read <g1>the manual</g1> on <x2/> first.",
       {"Read", "the manual", "on", "first."},
       "READ <g1>THE MANUAL</g1> ON <x2/> FIRST."},
      // Numbers, punctuation and spaces between tags keep their bytes and are not sent.
      {"<g1>Price:</g1> 42 \u20ac \u2013 <g2>now</g2>",
       {"Price:", "now"},
       "<g1>PRICE:</g1> 42 \u20ac \u2013 <g2>NOW</g2>"},
      {" <g1> Nested <g2>bold</g2> </g1>  tail ",
       {"Nested", "bold", "tail"},
       " <g1> NESTED <g2>BOLD</g2> </g1>  TAIL "},
      // A lone address is not text to translate either.
      {"See <g1>https://x.org/a</g1> today",
       {"See", "today"},
       "SEE <g1>https://x.org/a</g1> TODAY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tagged);
    const auto pieces = pieces_to_translate(c.tagged);
    std::vector<std::string> sent;
    std::vector<std::string> translations;
    // One translation is pushed for each piece, in the same order, because position is the only
    // link between the two lists that join_pieces receives.
    for (const auto& piece : pieces) {
      sent.push_back(piece.text);
      translations.push_back(upper(piece.text));
    }
    EXPECT_EQ(sent, c.sent);
    const std::string joined = join_pieces(c.tagged, pieces, translations);
    EXPECT_EQ(joined, c.joined);
    // Compares with the source itself, so a tag mistakenly left out of an expected string would
    // still be noticed.
    EXPECT_TRUE(keeps_inline_tags(c.tagged, joined));
  }
}

TEST(Fallback, FormattingIsPutBackOnAPlainTranslationWhereItCanBePlaced) {
  struct Case {
    std::string name;
    // A third initializer such as {1} lists the ids of pairs that are links. Links survive even
    // when their words are not found, while a pair not listed counts as formatting and may be
    // dropped.
    Segment source;
    std::string translation;
    // Maps a source piece to its translation. With "the guide" known as "le guide", those words
    // are found in the sentence and wrapped; known as "la notice", they are not found, so the link
    // is appended with "la notice" as its text.
    KnownTranslations known;
    std::string placed;
  };
  // In the whole-word case the link's text is "a": the letter inside "la" and "page" is passed
  // over, and only the separate "a" before the full stop is wrapped.
  const std::vector<Case> cases = {
      {"a pair over the whole text stays over the whole",
       {"<g1>Hello <g2>big</g2> world</g1>", TagPolicy::required},
       "Bonjour le monde",
       {},
       "<g1>Bonjour le monde</g1>"},
      {"tags and spaces at the edges keep their order",
       {"<x1/> <g2>Hello world</g2> <x3/>", TagPolicy::required},
       "Bonjour le monde",
       {},
       "<x1/> <g2>Bonjour le monde</g2> <x3/>"},
      {"a link whose words occur in the translation goes around them",
       {"See <g1>Quorvel</g1> for details.", TagPolicy::required, {1}},
       "Voir Quorvel pour les d\u00e9tails.",
       {},
       "Voir <g1>Quorvel</g1> pour les d\u00e9tails."},
      {"a link's words are also looked for as translated in pieces",
       {"Read <g1>the guide</g1> first.", TagPolicy::required, {1}},
       "Lisez d'abord le guide.",
       {{"the guide", "le guide"}},
       "Lisez d'abord <g1>le guide</g1>."},
      {"a link not found is appended with its translated words",
       {"Read <g1>the guide</g1> first.", TagPolicy::required, {1}},
       "Lisez d'abord le manuel.",
       {{"the guide", "la notice"}},
       "Lisez d'abord le manuel. <g1>la notice</g1>"},
      {"a link's words are found only as whole words",
       {"Read <g1>a</g1> la.", TagPolicy::required, {1}},
       "Lisez la page a.",
       {},
       "Lisez la page <g1>a</g1>."},
      {"a link not found and never translated keeps its own words",
       {"Read <g1>the guide</g1> first.", TagPolicy::required, {1}},
       "Lisez d'abord le manuel.",
       {},
       "Lisez d'abord le manuel. <g1>the guide</g1>"},
      {"a link holding only an image keeps it",
       {"Logo <g1><x2/></g1> here", TagPolicy::required, {1}},
       "Logo ici",
       {},
       "Logo ici <g1><x2/></g1>"},
      {"a link inside a covering pair stays inside it",
       {"<g1>See <g2>docs</g2> now</g1>", TagPolicy::required, {2}},
       "Voir maintenant",
       {},
       "<g1>Voir maintenant <g2>docs</g2></g1>"},
      {"emphasis that cannot be placed is dropped where markup would show",
       {"Read <g1>carefully</g1> now.", TagPolicy::required},
       "Lisez maintenant.",
       {},
       "Lisez maintenant."},
      {"and kept empty where the writer needs every tag",
       {"Read <g1>carefully</g1> now.", TagPolicy::strip},
       "Lisez maintenant.",
       {},
       "Lisez maintenant.<g1></g1>"},
      {"a pair of unknown kind is formatting",
       {"Read <g1>the guide</g1> first.", TagPolicy::required},
       "Lisez d'abord le manuel.",
       {},
       "Lisez d'abord le manuel."},
      {"a placeholder among the words follows them",
       {"Run <x1/> to build <g2>now</g2>.", TagPolicy::strip},
       "Lancez pour construire.",
       {},
       "Lancez pour construire.<g2></g2> <x1/>"},
      {"a field between words of a Word paragraph is kept",
       {"<g1>Page <x2/> of the report</g1>", TagPolicy::strip},
       "Page du rapport",
       {},
       "<g1>Page du rapport <x2/></g1>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string placed = place_formatting(c.source, c.translation, c.known);
    EXPECT_EQ(placed, c.placed);
    // Placing tags may add a link's words but must leave the translation as one unbroken run. This
    // is a search and not an equality because "Voir maintenant" becomes "Voir maintenant docs"
    // once its link is appended.
    EXPECT_NE(strip_inline_tags(placed).find(c.translation), std::string::npos);
    // A Word paragraph's writer keeps its elements only from an answer with every tag.
    if (c.source.tags == TagPolicy::strip) {
      // An empty pair satisfies this: "<g2></g2> <x1/>" still brings back both ids of its source.
      // Under TagPolicy::required the check would fail wherever emphasis was dropped, so it is not
      // made there.
      EXPECT_TRUE(keeps_inline_tags(c.source.text, placed));
    }
  }
}

}  // namespace
}  // namespace quorvel

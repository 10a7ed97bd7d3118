#include "translation/doc/pdf/cmap.h"

#include <gtest/gtest.h>

#include <string>

#include "translation/doc/pdf/encodings.h"

namespace quorvel::pdf {
namespace {

std::string text_of(const CMap& cmap, std::uint32_t code) {
  std::string out;
  return code_text(cmap, code, out) ? out : "<none>";
}

TEST(Cmap, MapsCodesThroughCharsRangesAndListedRanges) {
  auto cmap = parse_cmap(
      "%!PS comment <0000>\n/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CMapName /Test def 2 begincodespacerange <00> <80> <8140> <FFFF> endcodespacerange\n"
      "2 beginbfchar <41> <0042> <8141> <D835DC00> endbfchar\n"
      "3 beginbfrange <8200> <82FF> <00E0>\n<8300> <8302> [<0061> <00660066> <>]\n"
      "<9000> <9002> <D83DDE00> endbfrange\n"
      "1 begincidrange <8140> <817F> 633 endcidrange endcmap");
  struct {
    std::uint32_t code;
    const char* text;
  } const cases[] = {
      {0x41, "B"},    {0x8141, "𝐀"},      {0x8200, "à"}, {0x8201, "á"},    {0x8300, "a"},
      {0x8301, "ff"}, {0x8302, "<none>"}, {0x9001, "😁"}, {0x42, "<none>"}, {0x8400, "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(cmap, c.code), c.text) << std::hex << c.code;
  std::uint32_t cid = 0;
  ASSERT_TRUE(code_cid(cmap, 0x8150, cid));
  EXPECT_EQ(cid, 633u + 0x10);
  EXPECT_FALSE(code_cid(cmap, 0x41, cid));
  // One-byte codes below 0x81, two-byte ones from it.
  EXPECT_EQ(code_length(cmap.codespace, "\x41\x81\x40"), 1u);
  EXPECT_EQ(code_length(cmap.codespace, "\x81\x40"), 2u);
  EXPECT_EQ(code_length(cmap.codespace, "\x81"), 1u);
}

TEST(Cmap, DamagedCmapsKeepWhatCameBeforeTheDamage) {
  const char* const texts[] = {
      "beginbfchar <01> <0041> <02> (not hex) <03> <0043> <04>",
      "beginbfrange <05> <01> <0041> <01> <01> [<0041> endbfrange",
      "begincodespacerange <00> <FFFF> endcodespacerange beginbfchar <0102030405> <41> endbfchar",
      "",
      "<<<<>>>> ] ] [ beginbfchar",
      "beginbfchar <01> <0041"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto cmap = parse_cmap(text);
    std::string out;
    code_text(cmap, 1, out);
    code_text(cmap, 0xFFFFFFFF, out);
  }
  auto cmap = parse_cmap(texts[0]);
  EXPECT_EQ(text_of(cmap, 1), "A");
  EXPECT_EQ(text_of(cmap, 3), "C");
  EXPECT_TRUE(parse_cmap(texts[2]).codespace.empty());  // lengths that differ
}

TEST(GlyphNames, NameTheirCharacters) {
  struct {
    const char* name;
    const char* text;
  } const cases[] = {
      {"a", "a"},          {"Aacute", "Á"},       {"uni20AC", "€"}, {"uni00410301", "A\xcc\x81"},
      {"u1F600", "😀"},     {"f_f_i", "ffi"},      {"fi", "fi"},     {"one.oldstyle", "1"},
      {"quoteright", "’"}, {"germandbls", "ß"},   {"g123", ""},     {"uniD800", ""},
      {"Lslash", "Ł"},     {"scommaaccent", "ș"}, {".notdef", ""},  {"uni00E", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(glyph_name_text(c.name), c.text) << c.name;
}

}  // namespace
}  // namespace quorvel::pdf

/*
 * Checks parse_glossary_tbx, which pairs the terms of a source and a target language found in the
 * same entry of a TBX document. Two sample documents cover the older element names, such as
 * termEntry and langSet, and the newer ones, such as conceptEntry and langSec. Accepted terms are
 * flattened with their line numbers, and refusals are compared by their whole message.
 */
#include "translation/glossary/tbx.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// The shape translate-toolkit's csv2tbx writes (with the target language set), TBX-Basic's
// ntig/termGrp, and TBX v3.
constexpr std::string_view MARTIF = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE martif PUBLIC "ISO 12200:1999A//DTD MARTIF core (DXFcdV04)//EN" "TBXcdv04.dtd">
<martif type="TBX" xml:lang="en">
  <martifHeader><fileDesc><sourceDesc><p>test</p></sourceDesc></fileDesc></martifHeader>
  <text><body>
    <termEntry id="a">
      <langSet xml:lang="en"><tig><term>power supply, external</term></tig></langSet>
      <langSet xml:lang="de"><tig><term>Netzteil</term></tig></langSet>
    </termEntry>
    <termEntry id="b">
      <langSet xml:lang="en-US"><ntig><termGrp><term>color <hi>wheel</hi></term></termGrp></ntig>
        <ntig><termGrp><term>colour wheel</term></termGrp></ntig></langSet>
      <langSet xml:lang="de-DE"><ntig><termGrp><term>Farbrad</term></termGrp></ntig>
        <ntig><termGrp><term>Farbkreis</term></termGrp></ntig></langSet>
    </termEntry>
    <termEntry id="c"><langSet xml:lang="en"><tig><term>orphan</term></tig></langSet></termEntry>
  </body></text>
</martif>)";

// Three languages in one entry let the cases pick different pairs and directions. The root also
// declares a default namespace, which must not keep its elements from being recognised.
constexpr std::string_view TBX3 = R"(<?xml version="1.0"?>
<tbx type="TBX-Basic" style="dca" xml:lang="en" xmlns="urn:iso:std:iso:30042:ed-2">
  <tbxHeader><fileDesc><sourceDesc><p>x</p></sourceDesc></fileDesc></tbxHeader>
  <text><body>
    <conceptEntry id="c1">
      <langSec xml:lang="en"><termSec><term>Quorvel</term></termSec></langSec>
      <langSec xml:lang="de"><termSec><term>Quorvel</term></termSec></langSec>
      <langSec xml:lang="fr"><termSec><term>Quorvel FR</term></termSec></langSec>
    </conceptEntry>
  </body></text>
</tbx>)";

std::string describe(const std::vector<GlossaryTerm>& terms) {
  std::string out;
  for (const auto& term : terms) {
    out += (out.empty() ? "" : ";") + term.source + "=" + term.target + "@" +
           std::to_string(term.line);
  }
  return out;
}

TEST(GlossaryTbx, TakesTheLanguageSetsOfSourceAndTarget) {
  struct Case {
    std::string_view xml;
    std::string_view target;
    std::optional<std::string> source;
    std::string_view expected;
  };
  // Without a source the root's xml:lang is used. "en" also takes the en-US set, and "DE-de" takes
  // both de and de-DE. In entry b each English term gets the first German one, so "Farbkreis"
  // never appears, and the text inside <hi> is kept without its markup. "orphan" has no German set
  // and yields nothing.
  const Case cases[] = {
      {MARTIF, "de", std::nullopt,
       "power supply, external=Netzteil@6;color wheel=Farbrad@10;colour wheel=Farbrad@10"},
      {MARTIF, "DE-de", std::string("en"),
       "power supply, external=Netzteil@6;color wheel=Farbrad@10;colour wheel=Farbrad@10"},
      {TBX3, "de", std::nullopt, "Quorvel=Quorvel@5"},
      {TBX3, "fr", std::nullopt, "Quorvel=Quorvel FR@5"},
      {TBX3, "en", std::string("fr"), "Quorvel FR=Quorvel@5"},
  };
  for (const auto& [xml, target, source, expected] : cases) {
    auto terms = parse_glossary_tbx(xml, target, source);
    ASSERT_TRUE(terms.has_value()) << target << ": " << terms.error().message;
    EXPECT_EQ(describe(*terms), expected) << target;
  }
}

TEST(GlossaryTbx, RefusesWhatItCannotUse) {
  // Places point into the XML: in "</martif>" the name starts at column 3, after the two
  // characters of "</", and the entity's quoted value starts at column 30. Entities are refused at
  // their declaration, before any is expanded, because nested ones can turn a small file into a
  // huge text.
  const std::pair<std::string_view, std::string_view> cases[] = {
      // csv2tbx leaves the target language as "xx".
      {R"(<martif xml:lang="en"><text><body><termEntry><langSet xml:lang="en"><tig><term>a</term>
</tig></langSet><langSet xml:lang="xx"><tig><term>b</term></tig></langSet></termEntry></body>
</text></martif>)",
       "no terms in the language de (the file has: en, xx)"},
      {"<martif><text/></martif>",
       "the file declares no source language (xml:lang on its root element)"},
      {"<html xml:lang=\"en\"/>", "line 1, column 1: not a TBX file: its root element is <html>"},
      {"<martif xml:lang=\"en\">\n<text>\n</martif>", "line 3, column 3: mismatched tag"},
      {"<!DOCTYPE martif [<!ENTITY a \"aaaa\">]><martif xml:lang=\"en\">&a;</martif>",
       "line 1, column 30: entity declarations are not accepted in a glossary"},
  };
  for (const auto& [xml, expected] : cases) {
    // No source is passed, so a root without xml:lang leaves nothing to fall back on.
    auto terms = parse_glossary_tbx(xml, "de", std::nullopt);
    ASSERT_FALSE(terms.has_value()) << xml;
    EXPECT_EQ(terms.error().message, expected);
  }
}

}  // namespace
}  // namespace quorvel

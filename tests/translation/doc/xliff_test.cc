/*
 * Checks how XLIFF 1.x and 2.x files are cut into segments and how translations come back as
 * target elements. split_xliff takes the units that still need a target and turns their inline
 * codes into numbered tags; render_xliff takes one optional translation per segment plus the
 * target language and inserts the results into the source text. The whole-file tests compare
 * complete output, so a change to any byte outside the inserted parts fails them. The last test
 * takes the same path through the format table and files on disk.
 */
#include "translation/doc/xliff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_dir.h"
#include "translation/doc/formats.h"

namespace quorvel {
namespace {

// The head stops inside the body element and V1_TAIL closes what it opened. Its length matters:
// the column number expected in BadFilesFailWithAClearMessage counts from its first character.
const std::string V1_HEAD =
    "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">"
    "<file original=\"a\" source-language=\"en\" datatype=\"plaintext\"><body>";
const std::string V1_TAIL = "</body></file></xliff>";
// Here the source language sits on the root element and units go straight into the file element,
// without a body.
const std::string V2_HEAD =
    "<xliff version=\"2.0\" xmlns=\"urn:oasis:names:tc:xliff:document:2.0\" srcLang=\"en\">"
    "<file id=\"f\">";
const std::string V2_TAIL = "</file></xliff>";

std::string v1_unit(const std::string& inner) {
  return V1_HEAD + "<trans-unit id=\"1\"><source>" + inner + "</source></trans-unit>" + V1_TAIL;
}

// Version 2.x puts a segment element between the unit and its source, so the target written back
// lands inside the segment.
std::string v2_unit(const std::string& inner) {
  return V2_HEAD + "<unit id=\"u\"><segment><source>" + inner + "</source></segment></unit>" +
         V2_TAIL;
}

std::vector<std::string> texts(const XliffDocument& document) {
  std::vector<std::string> out;
  for (const auto& segment : document.segments) out.push_back(segment.text);
  return out;
}

struct InlineCase {
  const char* name;
  // Picks the wrapper, v1_unit for 1 and v2_unit otherwise, and whether the expected target
  // carries a state attribute.
  int version;
  std::string source;       // the source element's content
  std::string segment;      // what the model sees
  std::string translation;  // what it answers
  std::string target;       // the target element's content written back
};

// Inline codes of both versions: text-wrapping elements travel as pairs, everything else
// (code content, protected or untranslatable spans, empty codes) as placeholders whose bytes
// come back exactly; text is decoded for the model and escaped again on the way back.
TEST(Xliff, InlineCodesTravelAsTagsAndComeBackInPlace) {
  // Pairs and placeholders share one count in reading order, so a protected mrk followed by a term
  // mrk gives x1 and g2, and the answer may swap them. Outer whitespace belongs to the source: "
  // Bonjour <x1/>\n" loses its own and gets the source's back. A "<g1>" that was plain text
  // matches no code and is escaped again. In the plural, x1 is everything up to "{" before "just
  // now", x2 is "} other {", x3 the inline element and x4 "}}".
  const InlineCase cases[] = {
      {"1.x g", 1, "Open <g id=\"1\" ctype=\"bold\">the file</g> now", "Open <g1>the file</g1> now",
       "Ouvrez <g1>le fichier</g1>", "Ouvrez <g id=\"1\" ctype=\"bold\">le fichier</g>"},
      {"1.x empty codes", 1, "Press <x id=\"1\"/> or <bx id=\"2\"/>bold<ex id=\"3\"/>",
       "Press <x1/> or <x2/>bold<x3/>", "Appuyez <x1/> ou <x2/>gras<x3/>",
       "Appuyez <x id=\"1\"/> ou <bx id=\"2\"/>gras<ex id=\"3\"/>"},
      {"1.x native code", 1, "Hi <ph id=\"1\">&lt;br/&gt;<sub>x</sub></ph> there", "Hi <x1/> there",
       "Salut <x1/> toi", "Salut <ph id=\"1\">&lt;br/&gt;<sub>x</sub></ph> toi"},
      {"1.x bpt ept it", 1,
       "<bpt id=\"1\">&lt;b&gt;</bpt>Bold<ept id=\"1\">&lt;/b&gt;</ept> <it id=\"2\" "
       "pos=\"open\">&lt;i&gt;</it>end",
       "<x1/>Bold<x2/> <x3/>end", "<x1/>Gras<x2/> <x3/>fin",
       "<bpt id=\"1\">&lt;b&gt;</bpt>Gras<ept id=\"1\">&lt;/b&gt;</ept> <it id=\"2\" "
       "pos=\"open\">&lt;i&gt;</it>fin"},
      {"1.x mrk", 1, "Use <mrk mtype=\"protected\">Quorvel</mrk> <mrk mtype=\"term\">daily</mrk>",
       "Use <x1/> <g2>daily</g2>", "<g2>Chaque jour</g2>, <x1/>",
       "<mrk mtype=\"term\">Chaque jour</mrk>, <mrk mtype=\"protected\">Quorvel</mrk>"},
      {"entities", 1, "Fish &amp; chips &lt;3 &#233;t&#xE9;", "Fish & chips <3 été",
       "Poisson & frites <3 \"été\"", "Poisson &amp; frites &lt;3 &quot;été&quot;"},
      {"text that reads as a tag", 1, "Type &lt;g1&gt;", "Type <g1>", "Tapez <g1>",
       "Tapez &lt;g1&gt;"},
      {"whitespace kept outside", 1, "\n  Hello <x id=\"1\"/> \n", "Hello <x1/>",
       " Bonjour <x1/>\n", "\n  Bonjour <x id=\"1\"/> \n"},
      {"2.x pc ph", 2, "<pc id=\"1\" dataRefStart=\"d1\">Save</pc> as <ph id=\"2\"/>",
       "<g1>Save</g1> as <x2/>", "<g1>Enregistrer</g1> sous <x2/>",
       "<pc id=\"1\" dataRefStart=\"d1\">Enregistrer</pc> sous <ph id=\"2\"/>"},
      {"2.x sc ec sm em cp", 2,
       "<sc id=\"1\"/>Bold<ec startRef=\"1\"/> <sm id=\"m\"/>x<em startRef=\"m\"/><cp "
       "hex=\"001B\"/>",
       "<x1/>Bold<x2/> <x3/>x<x4/><x5/>", "<x1/>Gras<x2/> <x3/>x<x4/><x5/>",
       "<sc id=\"1\"/>Gras<ec startRef=\"1\"/> <sm id=\"m\"/>x<em startRef=\"m\"/><cp "
       "hex=\"001B\"/>"},
      {"2.x mrk", 2, "Call <mrk id=\"a\" translate=\"no\">Quorvel</mrk> <mrk id=\"b\">now</mrk>",
       "Call <x1/> <g2>now</g2>", "Appelez <x1/> <g2>maintenant</g2>",
       "Appelez <mrk id=\"a\" translate=\"no\">Quorvel</mrk> <mrk id=\"b\">maintenant</mrk>"},
      {"ICU plural around an inline code", 1,
       "{VAR_PLURAL, plural, =0 {just now} other {<x id=\"INTERPOLATION\"/> minutes ago}}",
       "<x1/>just now<x2/><x3/> minutes ago<x4/>", "<x1/>maintenant<x2/>il y a <x3/> minutes<x4/>",
       "{VAR_PLURAL, plural, =0 {maintenant} other {il y a <x id=\"INTERPOLATION\"/> "
       "minutes}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = c.version == 1 ? v1_unit(c.source) : v2_unit(c.source);
    auto document = split_xliff(xml);
    ASSERT_TRUE(document) << document.error().message;
    // Each source gives exactly one segment, even a plural with two branches, so the model sees
    // the whole message at once.
    ASSERT_EQ(texts(*document), std::vector<std::string>{c.segment});
    std::string rendered = render_xliff(*document, {c.translation}, "fr");
    // Only version 1.x output marks the target as needing review through its state; the 2.x target
    // is written without attributes.
    std::string target =
        c.version == 1 ? "<target state=\"needs-review-translation\">" + c.target + "</target>"
                       : "<target>" + c.target + "</target>";
    // Searching for the closing source tag together with the target also proves that the target
    // follows its source directly.
    EXPECT_NE(rendered.find("</source>" + target), std::string::npos) << rendered;
    // A second pass must find nothing left, because the unit now has a target. This keeps a
    // finished file from being translated twice.
    EXPECT_TRUE(split_xliff(rendered).error().message.starts_with("nothing to translate"))
        << rendered;
  }
}

// An ICU message whose syntax comes back in another order would not parse: no target.
TEST(Xliff, IcuSyntaxOutOfOrderLeavesTheUnitUntranslated) {
  auto document = split_xliff(v2_unit("{who, select, a {Alice} other {Bob}} left"));
  ASSERT_TRUE(document) << document.error().message;
  // x1 is "{who, select, a {", x2 is "} other {" and x3 is "}}". The text after the message
  // belongs to the same segment.
  ASSERT_EQ(texts(*document), std::vector<std::string>{"<x1/>Alice<x2/>Bob<x3/> left"});
  // With x2 first, the result would begin with "} other {". Inline elements may change places, as
  // the mrk case above shows, but the pieces of a message may not, so the whole translation is
  // dropped.
  EXPECT_EQ(render_xliff(*document, {"<x2/>Bob<x1/>Alice<x3/> est parti"}, "fr").find("<target>"),
            std::string::npos);
  // The same document is rendered a second time, so a refused translation must leave nothing
  // behind in it.
  EXPECT_NE(render_xliff(*document, {"<x1/>Alice<x2/>Bob<x3/> est parti"}, "fr")
                .find("<target>{who, select, a {Alice} other {Bob}} est parti</target>"),
            std::string::npos);
}

// What a converter writes: units with targets, empty targets, untranslatable groups and
// units, alternatives with their own source, a segmented source, and the target language.
TEST(Xliff, Version1AddsTargetsOnlyWhereMissingAndKeepsEveryOtherByte) {
  // Units 1, 3, 6 and 7 need a target. Unit 2 has one, unit 4 is marked as not translatable and
  // unit 5 inherits that mark from its group. An empty target counts as missing, in both
  // spellings. The source inside alt-trans and the seg-source of unit 6 must not become segments
  // of their own.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xliff xmlns=\"urn:oasis:names:tc:xliff:document:1.1\" version=\"1.1\">\n"
      "  <file original=\"a.po\" source-language=\"en-US\" datatype=\"po\">\n"
      "    <body>\n"
      "      <trans-unit id=\"1\"><source>One</source>\n"
      "        <note>keep &amp; this</note>\n"
      "      </trans-unit>\n"
      "      <trans-unit id=\"2\">\n"
      "        <source>Two</source>\n"
      "        <target state=\"translated\">Deux</target>\n"
      "      </trans-unit>\n"
      "      <trans-unit id=\"3\"><source>Three</source>\n"
      "        <target xml:lang=\"fr\"/>\n"
      "        <alt-trans><source>Old</source><target>Vieux</target></alt-trans>\n"
      "      </trans-unit>\n"
      "      <trans-unit id=\"4\" translate=\"no\"><source>Four</source></trans-unit>\n"
      "      <group translate=\"no\"><trans-unit id=\"5\"><source>Five</source></trans-unit>"
      "</group>\n"
      "      <trans-unit id=\"6\"><source>Six. Sept.</source>"
      "<seg-source><mrk mtype=\"seg\" mid=\"1\">Six.</mrk></seg-source></trans-unit>\n"
      "      <trans-unit id=\"7\"><source>Seven</source><target></target></trans-unit>\n"
      "    </body>\n"
      "  </file>\n"
      "  <file original=\"b\" source-language=\"en\" target-language=\"de\" datatype=\"x\"/>\n"
      "</xliff>\n";
  auto document = split_xliff(xml);
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(texts(*document), (std::vector<std::string>{"One", "Three", "Six. Sept.", "Seven"}));
  // The target language is added even when no segment was translated. The offset 14 is the length
  // of the datatype attribute with its leading space, so the insertion lands just before the
  // closing bracket. The second file element already names a language and stays as it is.
  EXPECT_EQ(render_xliff(*document, Translations(4), "fr"),
            std::string(xml).insert(xml.find(" datatype=\"po\">") + 14, " target-language=\"fr\""));
  // Unit 1 has its note on a new line, so the target gets a line of its own with the same indent;
  // units 6 and 7 are written on one line and stay so. In unit 3 the empty target is replaced
  // together with its xml:lang attribute. In unit 6 the target goes after seg-source, the order
  // that XLIFF 1.2 prescribes.
  std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xliff xmlns=\"urn:oasis:names:tc:xliff:document:1.1\" version=\"1.1\">\n"
      "  <file original=\"a.po\" source-language=\"en-US\" datatype=\"po\" "
      "target-language=\"fr\">\n"
      "    <body>\n"
      "      <trans-unit id=\"1\"><source>One</source>\n"
      "        <target state=\"needs-review-translation\">Un</target>\n"
      "        <note>keep &amp; this</note>\n"
      "      </trans-unit>\n"
      "      <trans-unit id=\"2\">\n"
      "        <source>Two</source>\n"
      "        <target state=\"translated\">Deux</target>\n"
      "      </trans-unit>\n"
      "      <trans-unit id=\"3\"><source>Three</source>\n"
      "        <target state=\"needs-review-translation\">Trois</target>\n"
      "        <alt-trans><source>Old</source><target>Vieux</target></alt-trans>\n"
      "      </trans-unit>\n"
      "      <trans-unit id=\"4\" translate=\"no\"><source>Four</source></trans-unit>\n"
      "      <group translate=\"no\"><trans-unit id=\"5\"><source>Five</source></trans-unit>"
      "</group>\n"
      "      <trans-unit id=\"6\"><source>Six. Sept.</source>"
      "<seg-source><mrk mtype=\"seg\" mid=\"1\">Six.</mrk></seg-source>"
      "<target state=\"needs-review-translation\">Six. Sept (fr).</target></trans-unit>\n"
      "      <trans-unit id=\"7\"><source>Seven</source>"
      "<target state=\"needs-review-translation\">Sept</target></trans-unit>\n"
      "    </body>\n"
      "  </file>\n"
      "  <file original=\"b\" source-language=\"en\" target-language=\"de\" datatype=\"x\"/>\n"
      "</xliff>\n";
  EXPECT_EQ(render_xliff(*document, {"Un", "Trois", "Six. Sept (fr).", "Sept"}, "fr"), expected);
}

TEST(Xliff, Version2NamesTheTargetLanguageOnceAndLeavesIgnorablesAlone) {
  // Only "Hello" is open: the ignorable holds just a space, the second segment has a target and
  // unit 2 is not translatable. The carriage returns check that inserted lines end like the
  // others.
  const std::string xml =
      "<xliff xmlns=\"urn:oasis:names:tc:xliff:document:2.0\" version=\"2.0\" srcLang=\"en\">\r\n"
      "  <file id=\"f\">\r\n"
      "    <unit id=\"1\">\r\n"
      "      <segment>\r\n"
      "        <source>Hello</source>\r\n"
      "      </segment>\r\n"
      "      <ignorable><source> </source></ignorable>\r\n"
      "      <segment state=\"final\"><source>Bye</source><target>Salut</target></segment>\r\n"
      "    </unit>\r\n"
      "    <unit id=\"2\" translate=\"no\"><segment><source>Quorvel</source></segment></unit>\r\n"
      "  </file>\r\n"
      "</xliff>\r\n";
  auto document = split_xliff(xml);
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(texts(*document), std::vector<std::string>{"Hello"});
  std::string expected = xml;
  // The first closing source tag is the one of "Hello", and 9 is its length. The inserted line
  // repeats the line end and the eight spaces in front of the source.
  expected.insert(expected.find("</source>") + 9, "\r\n        <target>Bonjour</target>");
  // 13 is the length of the srcLang attribute with its leading space. In 2.x the target language
  // goes on the root, once for the whole document, not on each file element as in 1.x.
  expected.insert(expected.find(" srcLang=\"en\"") + 13, " trgLang=\"fr\"");
  EXPECT_EQ(render_xliff(*document, {"Bonjour"}, "fr"), expected);
}

TEST(Xliff, BadFilesFailWithAClearMessage) {
  // A missing version is reported like an unknown one, with an empty name. A document type
  // declaration is refused although the root after it is a supported version. For the unclosed g,
  // the head has 134 characters, the unit and source tags 27 and the content 19, so the closing
  // source tag starts at column 181 and its name at 183. A source with only a code and a space has
  // no text and gives no segment.
  const std::pair<std::string, std::string> cases[] = {
      {"", "xml: no element found at line 1 column 1"},
      {"<html><body>Hi</body></html>",
       "not an XLIFF file: the root element is <html>, not <xliff>"},
      {"<xliff version=\"3.0\"/>", "XLIFF version \"3.0\" is not supported (1.x and 2.x are)"},
      {"<xliff/>", "XLIFF version \"\" is not supported (1.x and 2.x are)"},
      {"<!DOCTYPE x [<!ENTITY a \"b\">]><xliff version=\"1.2\"/>",
       "xml: document type declarations are not allowed"},
      {v1_unit("Open <g id=\"1\">file"), "xml: mismatched tag at line 1 column 183"},
      {V1_HEAD + "<trans-unit id=\"1\"><source><x id=\"1\"/> </source></trans-unit>" + V1_TAIL,
       "nothing to translate: every unit has a target or is marked translate=\"no\""},
  };
  for (const auto& [xml, message] : cases) {
    SCOPED_TRACE(xml);
    auto document = split_xliff(xml);
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().message, message);
  }
}

TEST(Xliff, WritesThroughTheFormatTableAndNotesAnotherNamedTarget) {
  testing::TempDir dir;
  std::string path = dir.path() + "/a.xlf";
  std::string xml = V1_HEAD + "<trans-unit id=\"1\"><source>Hi</source></trans-unit>" + V1_TAIL;
  // Replacing the eight letters of "datatype" by an attribute plus the same word slips a target
  // language into the shared head.
  xml.replace(xml.find("datatype"), 8, "target-language=\"de\" datatype");
  ASSERT_TRUE(write_file_atomic(path, xml));
  auto format = format_for_extension("xlf");
  ASSERT_NE(format, nullptr);
  auto document = format->parse(path, "fr");
  ASSERT_TRUE(document) << document.error().message;
  // The file says de while the caller asks for fr. That is no failure: writing succeeds and
  // returns a note for the user.
  auto note = write_document(*document, {"Salut"}, path, {.target = "fr"});
  ASSERT_TRUE(note) << note.error().message;
  EXPECT_EQ(*note, "the file names de as its target language, kept as it was");
  auto written = read_text_file(path, 1 << 20);
  ASSERT_TRUE(written);
  // The translation is written all the same; only the language attribute of the file stays
  // untouched.
  EXPECT_NE(written->find("<source>Hi</source><target state=\"needs-review-translation\">Salut"
                          "</target>"),
            std::string::npos);
}

}  // namespace
}  // namespace quorvel

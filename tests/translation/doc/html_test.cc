/*
 * Checks that pages are split into translatable segments and put back together with nothing else
 * changed. split_html turns a page into segments in which inline markup is replaced by numbered
 * tags; render_html puts translations in by position, restores the markup behind the tags and sets
 * the page's language. Many tests send a page through both, often with shouted in place of a
 * model. The HtmlMode argument decides whether a page is parsed as HTML or as XML, and the Xhtml
 * tests cover what differs: well-formedness, entities, CDATA and where the encoding is declared.
 */
#include "translation/doc/html.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/charset_detector.h"
#include "support/temp_dir.h"
#include "translation/inline_tags.h"

namespace quorvel {
namespace {

std::vector<std::string> texts(const HtmlDocument& document) {
  std::vector<std::string> out;
  for (const auto& segment : document.segments) out.push_back(segment.text);
  return out;
}

// Each segment's translation: its text in capitals, tags as they came.
Translations shouted(const HtmlDocument& document) {
  // Stands in for the model's answers. toupper changes ASCII letters here and leaves the bytes of
  // longer characters alone, so "é" stays small in the expected copies and the text stays valid
  // UTF-8.
  Translations out;
  for (const auto& segment : document.segments) {
    std::string text;
    for (const auto& piece : parse_inline_tags(segment.text)) {
      // Tags are copied as they came; in capitals, g1 would be G1 and no longer name the element
      // it stands for.
      if (piece.kind != InlineKind::text) {
        text += piece.text;
        continue;
      }
      for (char c : piece.text)
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    out.emplace_back(text);
  }
  return out;
}

struct Case {
  const char* name;
  std::string page;
  std::vector<std::string> segments;
  std::string written;  // with shouted(), target "de"
  HtmlMode mode = HtmlMode::html;
};

// The case's page read: its segments, its copy with shouted(), and the page itself back
// without translations; with `reread`, the copy read again as XML has as many segments.
void check_case(const Case& c, bool reread = false) {
  SCOPED_TRACE(c.name);
  auto document = split_html(c.page, c.mode);
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(texts(*document), c.segments);
  const std::string written = render_html(*document, shouted(*document), "de");
  EXPECT_EQ(written, c.written);
  // Empty optionals keep the source text, and an empty language leaves lang as it is, so the page
  // must come back byte for byte, with its quotes, entities and comments.
  EXPECT_EQ(render_html(*document, Translations(document->segments.size()), ""), c.page);
  // Rereading is for XML pages: HTML with an unclosed br, for one, would not parse in XML mode.
  if (!reread) return;
  auto again = split_html(written, HtmlMode::xml);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->segments.size(), document->segments.size());
}

// The two heads differ in lang alone, so the cases below also check that the language is replaced.
const std::string HEAD = "<!DOCTYPE html>\n<html lang=\"en\"><body>\n";
const std::string HEAD_DE = "<!DOCTYPE html>\n<html lang=\"de\"><body>\n";
const std::string TAIL = "\n</body></html>\n";

// A stray end tag, as in the "Three ... four" paragraph, has no place in the parsed tree, so that
// line could not be put back faithfully and gives no segment.
TEST(Html, ReadsAndWritesOnlyTheTextOfEachBlock) {
  const Case cases[] = {
      {"inline elements become tags; the line's spaces and breaks collapse",
       HEAD +
           "<p>\n  The <em>grey</em>\n  sea, <a href=\"x.html\" title=\"Go "
           "there\">here</a>.\n</p>" +
           TAIL,
       {"The <g1>grey</g1> sea, <g2>here</g2>.", "Go there"},
       HEAD_DE +
           "<p>\n  THE <em>GREY</em> SEA, <a href=\"x.html\" title=\"GO THERE\">HERE</a>.\n</p>" +
           TAIL},
      {"markup around the whole block stays outside; blocks nest",
       HEAD + "<ul><li><a href=\"#a\">One</a><ul><li>Two</li></ul></li></ul>" + TAIL,
       {"One", "Two"},
       HEAD_DE + "<ul><li><a href=\"#a\">ONE</a><ul><li>TWO</li></ul></li></ul>" + TAIL},
      {"script, style, code, pre and translate=no are never touched",
       HEAD +
           "<p>Run <code>ls -l</code> now<script>var a = 'x';</script>.</p>\n<pre>keep me</pre>\n"
           "<p translate=\"no\">Brand Name</p><p>Use <span translate=\"no\">Brand</span> today</p>"
           "<style>p { color: red }</style>" +
           TAIL,
       {"Run <x1/> now<x2/>.", "Use <x1/> today"},
       HEAD_DE +
           "<p>RUN <code>ls -l</code> NOW<script>var a = 'x';</script>.</p>\n<pre>keep me</pre>\n"
           "<p translate=\"no\">Brand Name</p><p>USE <span translate=\"no\">Brand</span> TODAY</p>"
           "<style>p { color: red }</style>" +
           TAIL},
      {"readable attributes and the meta description; other attributes stay",
       "<html><head><title>Home</title><meta name=\"description\" content=\"A page\">"
       "<meta name=\"keywords\" content=\"sea\"></head><body>"
       "<img src=\"a.png\" alt='A rock' class=\"big\"><input placeholder=Search "
       "aria-label=\"Find\">"
       "</body></html>",
       {"Home", "A page", "A rock", "Search", "Find"},
       "<html lang=\"de\"><head><title>HOME</title><meta name=\"description\" content=\"A PAGE\">"
       "<meta name=\"keywords\" content=\"sea\"></head><body>"
       "<img src=\"a.png\" alt='A ROCK' class=\"big\"><input placeholder=\"SEARCH\" "
       "aria-label=\"FIND\">"
       "</body></html>"},
      {"entities are read as characters and written escaped; untouched text keeps them",
       HEAD + "<p>Fish &amp; chips&nbsp;&copy; <b>x &lt; y</b></p><p>&#49;&#50;</p>" + TAIL,
       {"Fish & chips\u00a0\u00a9 <g1>x < y</g1>", "12"},
       HEAD_DE + "<p>FISH &amp; CHIPS&nbsp;\u00a9 <b>X &lt; Y</b></p><p>&#49;&#50;</p>" + TAIL},
      {"comments inside a line travel as placeholders; a line the parser cut markup out of "
       "is left alone",
       HEAD + "<p>One <!-- note --> two</p><p>Three</span> four</p>" + TAIL,
       {"One <x1/> two"},
       HEAD_DE + "<p>ONE <!-- note --> TWO</p><p>Three</span> four</p>" + TAIL},
      {"text beside blocks is a paragraph of its own; an element with no text is none",
       HEAD + "<div>Intro<div>Inner</div>outro <br></div><p> <img src=a.png> </p>" + TAIL,
       {"Intro", "Inner", "outro"},
       HEAD_DE + "<div>INTRO<div>INNER</div>OUTRO <br></div><p> <img src=a.png> </p>" + TAIL},
      {"XML mode: no HTML-only entities, and xml:lang added where no language is named",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
       "<body><p>A&#160;b &amp; c</p></body></html>",
       {"A\u00a0b & c"},
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xml:lang=\"de\" "
       "xmlns=\"http://www.w3.org/1999/xhtml\">"
       "<body><p>A&#160;B &amp; C</p></body></html>",
       HtmlMode::xml},
  };
  for (const auto& c : cases) check_case(c);
}

TEST(Html, AnswerTagsAreRestoredWhereTheAnswerPutThem) {
  auto document =
      split_html("<p>Click <a href=\"/x\">here</a> for <b>more</b>.</p>", HtmlMode::html);
  ASSERT_TRUE(document);
  ASSERT_EQ(texts(*document), std::vector<std::string>{"Click <g1>here</g1> for <g2>more</g2>."});
  // links holds the numbers of the tags that are links: 1 for the a element, while 2 is the b
  // element.
  EXPECT_EQ(document->segments[0].links, std::vector<std::size_t>{1});
  // The answer puts g2 before g1, as word order changes between languages. The tag's number, not
  // its position, picks the markup, so "Mehr" becomes bold and "hier" gets the link with its href.
  EXPECT_EQ(render_html(*document, {"<g2>Mehr</g2> gibt es <g1>hier</g1> & dort."}, ""),
            "<p><b>Mehr</b> gibt es <a href=\"/x\">hier</a> &amp; dort.</p>");
}

TEST(Html, PagesInOtherEncodingsAreReadInThemAndWrittenInUtf8) {
  // Declaring another encoding while holding only ASCII: written in ASCII, as it was.
  const std::string ascii = "<meta charset=\"iso-8859-1\"><p>Caf&eacute; here</p>";
  // The declaration stays, and is still true, because the copy holds nothing but ASCII: "é" goes
  // out as a numeric entity. No conversion took place, so read_as is empty.
  auto document = split_html(ascii, HtmlMode::html);
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(render_html(*document, {"Café ici"}, ""),
            "<meta charset=\"iso-8859-1\"><p>Caf&#233; ici</p>");
  EXPECT_EQ(document->read_as, "");

  struct Case {
    const char* name;
    std::string page;
    std::string text;     // the first segment, as the model gets it
    std::string written;  // the copy, every segment's translation in capitals
    const char* read_as;
    bool guessed = false;  // the encoding is the detector's guess
  };
  // A declared iso-8859-1 is read as windows-1252, as browsers do, which makes 0x93 and 0x94 curly
  // quotes instead of control characters. In a converted copy the name in the declaration is
  // replaced, while the quotes and spaces around it stay, as in "charset = 'utf-8'". The fourth
  // page claims UTF-8, but 0xE0 followed by a comma cannot be UTF-8, so the claim gives way to the
  // detector; it is left standing, since it is true of the copy.
  const Case cases[] = {
      {"declared by a meta element", "<meta charset=\"iso-8859-1\"><p>Caf\xE9 \x93ici\x94</p>",
       "Café “ici”", "<meta charset=\"utf-8\"><p>CAFé “ICI”</p>", "windows-1252"},
      {"declared by a content type, with a description that only mentions one",
       "<meta name=\"description\" content=\"charset=latin1\">"
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset = 'windows-1251'\">"
       "<p>\xCF\xF0\xE8\xE2\xE5\xF2</p>",
       "charset=latin1",
       "<meta name=\"description\" content=\"CHARSET=LATIN1\">"
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset = 'utf-8'\">"
       "<p>Привет</p>",
       "windows-1251"},
      {"declared by the XML declaration",
       "<?xml version='1.0' encoding=\"ISO-8859-2\"?><html><p>\xB9koda</p></html>", "škoda",
       "<?xml version='1.0' encoding=\"utf-8\"?><html lang=\"de\"><p>šKODA</p></html>",
       "ISO-8859-2"},
      {"declaring UTF-8 while saved in windows-1252",
       "<html><head><meta charset=utf-8></head><p>Voil\xE0, c\x92"
       "est tr\xE8s simple : d\xE9posez "
       "un fichier et il sera traduit \xE0 la maison.</p>",
       "Voilà, c’est très simple : déposez un fichier et il sera traduit à la maison.",
       "<html lang=\"de\"><head><meta charset=utf-8></head><p>VOILà, C’EST TRèS SIMPLE : DéPOSEZ "
       "UN FICHIER ET IL SERA TRADUIT à LA MAISON.</p>",
       "windows-1252", true},
      {"declaring nothing: a declaration is added to its head",
       "<html><head><title>Tr\xE8s</title></head><p>Voil\xE0, c\x92"
       "est tr\xE8s simple : "
       "d\xE9posez un fichier et il sera traduit \xE0 la maison.</p>",
       "Très",
       "<html lang=\"de\"><head><meta charset=\"utf-8\"><title>TRèS</title></head><p>VOILà, "
       "C’EST TRèS SIMPLE : DéPOSEZ UN FICHIER ET IL SERA TRADUIT à LA MAISON.</p>",
       "windows-1252", true},
  };
  for (const auto& c : cases) {
    if (c.guessed && !testing::system_guesses_charsets()) continue;
    auto page = split_html(c.page, HtmlMode::html);
    ASSERT_TRUE(page) << c.name << ": " << page.error().message;
    ASSERT_FALSE(page->segments.empty()) << c.name;
    EXPECT_EQ(page->segments[0].text, c.text) << c.name;
    // The language is passed just where the expected copy has a lang attribute, which is where the
    // page has an html element to hold it.
    EXPECT_EQ(render_html(*page, shouted(*page),
                          c.written.find("lang=") == std::string::npos ? "" : "de"),
              c.written)
        << c.name;
    EXPECT_EQ(page->read_as, c.read_as) << c.name;
  }

  // An encoding that is declared but unknown is refused by name instead of being guessed, since a
  // wrong guess would spoil the text unnoticed.
  auto unknown = split_html("<meta charset=\"x-mac-klingon\"><p>Caf\xE9</p>", HtmlMode::html);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message,
            "the text declares the encoding x-mac-klingon, which this program cannot read: save "
            "it as UTF-8 and try again");
}

// What declares an encoding is an element or the XML declaration, never words that look
// like one: otherwise a translation that moves or removes those words changes how the copy
// is read.
TEST(Html, OnlyMarkupDeclaresAnEncoding) {
  // Puts the second page's meta element more than 2000 bytes in. Browsers commonly look for it in
  // the first 1024, and here it counts all the same.
  const std::string far(2000, 'x');
  const std::vector<std::pair<std::string, std::string>> declared = {
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset = 'windows-1252'\">",
       "windows-1252"},
      {"<p>" + far + "</p><meta charset=iso-8859-1>", "windows-1252"},
      {"<?xml version='1.0' encoding=\"ISO-8859-1\"?><html>", "windows-1252"},
  };
  for (const auto& [head, name] : declared) {
    // UTF-8 bytes read as the page says: a browser shows them so.
    auto page = split_html(head + "<p>Caf\xC3\xA9</p>", HtmlMode::html);
    ASSERT_TRUE(page) << head;
    EXPECT_EQ(page->read_as, name) << head;
    // The two bytes of a UTF-8 "é", 0xC3 and 0xA9, are read one by one and give "Ã" and "©".
    EXPECT_EQ(page->segments.back().text, "Caf\u00c3\u00a9") << head;
  }
  // The look-alikes are running text, an attribute, a comment, a meta element that is not about
  // encoding, another processing instruction, and one that an HTML parser ends at its first
  // closing bracket, so that the encoding after it is plain text.
  const std::string not_declared[] = {
      "<p>Set charset=latin1 in the header.</p>",
      "<p title=\"charset=latin1\">Hi</p>",
      "<!-- <meta charset=latin1> --><p>Hi</p>",
      "<meta name=\"description\" content=\"charset=latin1\">",
      "<?xml-stylesheet encoding=\"latin1\"?>",
      "<?xml x><p>not a declaration: encoding=\"latin1\"?></p>",
  };
  for (const auto& head : not_declared) {
    auto page = split_html(head + "<p>Caf\xC3\xA9</p>", HtmlMode::html);
    ASSERT_TRUE(page) << head << ": " << page.error().message;
    // The page must hold something beyond ASCII, or an empty read_as would prove nothing: pure
    // ASCII gives one even with an encoding declared, as the iso-8859-1 page above shows.
    EXPECT_FALSE(page->ascii_only) << head;
    EXPECT_EQ(page->read_as, "") << head;
  }
}

TEST(Html, HostilePagesFailCleanly) {
  // 2000 unclosed div elements nest 2000 deep, five times the limit of 400. The error has a kind
  // of its own, so a caller can tell a limit from a malformed page.
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "<div>";
  deep += "x";
  auto document = split_html(deep, HtmlMode::html);
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().message, "the page nests elements more than 400 deep");
  EXPECT_EQ(document.error().kind, ErrorKind::limit);
}

// ---- XHTML: read as XML, so that what an XML reader sees is what gets translated.

const std::string XHTML_HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
    "<body>";
const std::string XHTML_HEAD_DE =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xml:lang=\"de\" "
    "xmlns=\"http://www.w3.org/1999/xhtml\"><body>";
const std::string XHTML_TAIL = "</body></html>";

// DocBook's stylesheets put each title's id on an empty anchor before it, and index terms on
// empty anchors inside paragraphs. Read as HTML, the first anchor never closes and swallows
// the rest of the page.
TEST(Xhtml, EveryParagraphOfADocBookPageIsReadAndItsAnchorsStay) {
  const std::string page =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<!DOCTYPE html>"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
      "<head><title>Light</title></head><body><header/>"
      "<section epub:type=\"chapter\"><h1 class=\"title\"><a id=\"arrival\"/>Arrival</h1>\n"
      "<p>The ferry came at dusk.<a id=\"i1\" class=\"indexterm\"/></p>\n"
      "<section><h2 class=\"title\"><a id=\"keeper\"/>The keeper</h2>\n"
      "<p>An old keeper waited with a <em>lantern</em>.</p>\n"
      "<p>Ninety steps led up to the <a id=\"i2\" class=\"indexterm\"/>lamp room.</p></section>\n"
      "<section><h2 class=\"title\"><a id=\"storm\"/>The storm</h2>\n"
      "<p>The wind turned east.</p></section></section><footer/></body></html>\n";
  auto document = split_html(page, HtmlMode::xml);
  ASSERT_TRUE(document) << document.error().message;
  // An empty anchor at the edge of a block stays outside the text: "Arrival" and the sentence
  // ending at i1 carry no tag. i2 stands in the middle of a sentence, where the translation has to
  // say where it goes, so it becomes x1.
  EXPECT_EQ(texts(*document),
            (std::vector<std::string>{"Light", "Arrival", "The ferry came at dusk.", "The keeper",
                                      "An old keeper waited with a <g1>lantern</g1>.",
                                      "Ninety steps led up to the <x1/>lamp room.", "The storm",
                                      "The wind turned east."}));
  const std::string written = render_html(*document, shouted(*document), "de");
  EXPECT_EQ(written,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<!DOCTYPE html>"
            "<html xml:lang=\"de\" xmlns=\"http://www.w3.org/1999/xhtml\" "
            "xmlns:epub=\"http://www.idpf.org/2007/ops\">"
            "<head><title>LIGHT</title></head><body><header/>"
            "<section epub:type=\"chapter\"><h1 class=\"title\"><a id=\"arrival\"/>ARRIVAL</h1>\n"
            "<p>THE FERRY CAME AT DUSK.<a id=\"i1\" class=\"indexterm\"/></p>\n"
            "<section><h2 class=\"title\"><a id=\"keeper\"/>THE KEEPER</h2>\n"
            "<p>AN OLD KEEPER WAITED WITH A <em>LANTERN</em>.</p>\n"
            "<p>NINETY STEPS LED UP TO THE <a id=\"i2\" class=\"indexterm\"/>LAMP ROOM.</p>"
            "</section>\n"
            "<section><h2 class=\"title\"><a id=\"storm\"/>THE STORM</h2>\n"
            "<p>THE WIND TURNED EAST.</p></section></section><footer/></body></html>\n");
  EXPECT_EQ(render_html(*document, Translations(document->segments.size()), ""), page);
}

TEST(Xhtml, CdataEntitiesAndOtherVocabulariesAreReadAsXmlReadsThem) {
  // This DOCTYPE makes the nbsp and mdash entities legal, but their meaning is in a DTD that is
  // not loaded, so they cannot be turned into characters.
  const std::string xhtml11 =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML "
      "1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n";
  // Inside a line an unread entity becomes x1; at the end, like mdash, it stays outside the text.
  // An attribute has no tags to carry one, so the title "A&nbsp;b" is not offered, while alt, with
  // XML's own quot, is. A translated CDATA section comes back as escaped text. The math element is
  // one placeholder in its sentence, and the svg and the switch between blocks give no segment.
  // Where a root has both lang and xml:lang, both change, so they cannot disagree.
  const Case cases[] = {
      {"a CDATA section is text, written back escaped",
       XHTML_HEAD + "<p>If <![CDATA[a < b]]> then &amp; stop</p><p><![CDATA[Kept]]></p>" +
           XHTML_TAIL,
       {"If a < b then & stop", "Kept"},
       XHTML_HEAD_DE + "<p>IF A &lt; B THEN &amp; STOP</p><p>KEPT</p>" + XHTML_TAIL,
       HtmlMode::xml},
      {"an entity of the external DTD, never read, keeps its bytes; XML's own are read",
       xhtml11 +
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Fish&nbsp;chips &lt;3 "
           "&#x263A;&mdash;</p><p title=\"A&nbsp;b\" alt=\"&quot;C&quot;\">x</p>" +
           XHTML_TAIL,
       {"Fish<x1/>chips <3 \u263a", "\"C\"", "x"},
       xhtml11 +
           "<html xml:lang=\"de\" xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>"
           "FISH&nbsp;CHIPS &lt;3 \u263a&mdash;</p><p title=\"A&nbsp;b\" "
           "alt=\"&quot;C&quot;\">X</p>" +
           XHTML_TAIL,
       HtmlMode::xml},
      {"SVG, MathML and EPUB's switches are kept as they are; lang and xml:lang both set",
       "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
       "lang=\"en\" xml:lang=\"en\"><body><p>Area <math "
       "xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>r</mi></math> here</p>"
       "<epub:switch id=\"s\"><epub:default><p>Fallback</p></epub:default></epub:switch>"
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>Label</text></svg></body></html>",
       {"Area <x1/> here"},
       "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
       "lang=\"de\" xml:lang=\"de\"><body><p>AREA <math "
       "xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>r</mi></math> HERE</p>"
       "<epub:switch id=\"s\"><epub:default><p>Fallback</p></epub:default></epub:switch>"
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>Label</text></svg></body></html>",
       HtmlMode::xml},
      {"a prefixed root gets its language after its name",
       "<x:html xmlns:x=\"http://www.w3.org/1999/xhtml\"><x:body><x:p>Hi</x:p></x:body></x:html>",
       {"Hi"},
       "<x:html xml:lang=\"de\" xmlns:x=\"http://www.w3.org/1999/xhtml\"><x:body><x:p>HI</x:p>"
       "</x:body></x:html>",
       HtmlMode::xml},
  };
  // What is written is XML again, with the same paragraphs.
  for (const auto& c : cases) check_case(c, true);
}

TEST(Xhtml, WhatXmlCannotHoldIsLeftOutOfTheCopy) {
  auto document = split_html(XHTML_HEAD + "<p>One</p>" + XHTML_TAIL, HtmlMode::xml);
  ASSERT_TRUE(document) << document.error().message;
  // 0x01 and U+FFFE (the bytes EF BF BE) are not allowed in XML and disappear, the stray 0xFF
  // becomes U+FFFD, and the no-break space is written as a number, because XML does not predefine
  // nbsp.
  const std::string written = render_html(*document, {"A\x01 b\xEF\xBF\xBE c\xC2\xA0<&>\xFF"}, "");
  EXPECT_EQ(written, XHTML_HEAD + "<p>A b c&#160;&lt;&amp;&gt;\uFFFD</p>" + XHTML_TAIL);
  EXPECT_TRUE(split_html(written, HtmlMode::xml));
}

TEST(Xhtml, APageThatIsNotWellFormedFailsUnlessItIsNamedHtml) {
  const std::string page =
      "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>\n"
      "<p>One<br>two</p>\n</body></html>";
  auto xml = split_html(page, HtmlMode::xml);
  ASSERT_FALSE(xml);
  EXPECT_EQ(xml.error().message, "the page is not well-formed XML: line 3: mismatched tag");

  testing::TempDir dir;
  testing::write_bytes(dir.file("page.xhtml"), page);
  testing::write_bytes(dir.file("page.html"), page);
  // Both files hold the same bytes. parse_html picks the mode from the file name, and the error is
  // the same as from split_html in XML mode.
  auto named_xhtml = parse_html(dir.file("page.xhtml"));
  ASSERT_FALSE(named_xhtml);
  EXPECT_EQ(named_xhtml.error().message, xml.error().message);
  // A browser opens a .html file with its HTML parser, whatever the first line says.
  auto named_html = parse_html(dir.file("page.html"));
  ASSERT_TRUE(named_html) << named_html.error().message;
  EXPECT_EQ(named_html->mode, HtmlMode::html);
  EXPECT_EQ(texts(*named_html), std::vector<std::string>{"One<x1/>two"});
}

TEST(Xhtml, ThePageIsInTheEncodingItsXmlDeclarationNames) {
  // A meta element does not name it, as XML readers do not read one.
  auto meta = split_html(
      XHTML_HEAD + "<meta charset=\"iso-8859-1\"/><p>Caf\xC3\xA9</p>" + XHTML_TAIL, HtmlMode::xml);
  ASSERT_TRUE(meta) << meta.error().message;
  // XHTML_HEAD declares UTF-8 and the meta element iso-8859-1. Had the meta element won, the text
  // would be "CafÃ©".
  EXPECT_EQ(texts(*meta), std::vector<std::string>{"Café"});
  EXPECT_EQ(meta->read_as, "");

  // One in another encoding is read as XML once converted.
  const std::string page =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<html "
      "xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Caf\xE9 cr\xE8me</p></body></html>";
  auto document = split_html(page, HtmlMode::xml);
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(texts(*document), std::vector<std::string>{"Café crème"});
  EXPECT_EQ(document->read_as, "windows-1252");
  // The copy is UTF-8, so the declared encoding changes with it; the old name would make an XML
  // reader take the two bytes of "é" for two characters.
  EXPECT_EQ(render_html(*document, shouted(*document), "de"),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xml:lang=\"de\" "
            "xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>CAFé CRèME</p></body></html>");
}

}  // namespace
}  // namespace quorvel

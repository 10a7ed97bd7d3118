// Which tags of a package paragraph are links (the fallback ladder never drops those), and
// which runs are code: kept whole as placeholders, never shown to the model.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "translation/doc/docx.h"
#include "translation/doc/odf.h"
#include "translation/doc/pptx.h"
#include "translation/doc/zip_fixtures.h"

namespace quorvel {
namespace {

struct Case {
  const char* name;
  const PartReader* reader;
  std::string xml;
  std::vector<std::string> segments;  // what the model sees, in order
  std::vector<std::size_t> links;     // of the first segment
};

std::string w_run(const std::string& formatting, const std::string& text) {
  return "<w:r>" + formatting + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

std::string slide(const std::string& body) {
  return "<p:sld><p:txBody><a:bodyPr/>" + body + "</p:txBody></p:sld>";
}

std::string a_run(const std::string& properties, const std::string& text) {
  return "<a:r>" + properties + "<a:t>" + text + "</a:t></a:r>";
}

std::string odf(const std::string& body) {
  return "<office:document-content><office:body><office:text>" + body +
         "</office:text></office:body></office:document-content>";
}

const std::string W_BOLD = "<w:rPr><w:b/></w:rPr>";
const std::string W_LINK = "<w:hyperlink r:id=\"rId5\">";
const std::string A_LINK = "<a:rPr lang=\"en\"><a:hlinkClick r:id=\"rId2\"/></a:rPr>";
const std::string A_BOLD = "<a:rPr lang=\"en\" b=\"1\"/>";

const Case LINK_CASES[] = {
    {"docx: a hyperlink's tag is a link, a bold span's is not",
     &DOCX_PART,
     testing::document_xml("<w:p>" + w_run("", "See ") + W_LINK + w_run("", "the manual") +
                           "</w:hyperlink>" + w_run("", " and ") + w_run(W_BOLD, "this") +
                           w_run("", ".") + "</w:p>"),
     {"See <g1>the manual</g1> and <g2>this</g2>."},
     {1}},
    {"pptx: a run whose properties hold a click link is a link",
     &PPTX_SLIDE_PART,
     slide("<a:p>" + a_run(A_BOLD, "Bold") + a_run("<a:rPr lang=\"en\"/>", " then ") +
           a_run(A_LINK, "the site") + a_run("<a:rPr lang=\"en\"/>", " now.") + "</a:p>"),
     {"<g1>Bold</g1> then <g2>the site</g2> now."},
     {2}},
    {"odf: a text:a span is a link, a styled span is not",
     &ODF_PART,
     odf("<text:p>Read <text:span text:style-name=\"T1\">this</text:span> and "
         "<text:a xlink:href=\"https://example.org/\">the guide</text:a> today.</text:p>"),
     {"Read <g1>this</g1> and <g2>the guide</g2> today."},
     {2}},
};

TEST(PackageLinks, LinkTagsAreMarked) {
  for (const auto& c : LINK_CASES) {
    SCOPED_TRACE(c.name);
    std::vector<Segment> segments;
    ASSERT_TRUE(c.reader->extract(c.xml, segments));
    std::vector<std::string> texts;
    for (const auto& segment : segments) texts.push_back(segment.text);
    EXPECT_EQ(texts, c.segments);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments[0].links, c.links);
  }
}

const std::string W_CODE_STYLE = "<w:rPr><w:rStyle w:val=\"VerbatimChar\"/></w:rPr>";
const std::string W_MONO = "<w:rPr><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/></w:rPr>";
const std::string A_MONO = "<a:rPr lang=\"en\"><a:latin typeface=\"Courier New\"/></a:rPr>";

std::string odf_with_styles(const std::string& body) {
  return "<office:document-content><office:font-face-decls>"
         "<style:font-face style:name=\"Liberation Mono\" svg:font-family=\"&apos;Liberation "
         "Mono&apos;\" style:font-pitch=\"fixed\"/></office:font-face-decls>"
         "<office:automatic-styles><style:style style:name=\"T1\" style:family=\"text\">"
         "<style:text-properties style:font-name=\"Liberation Mono\"/></style:style>"
         "<style:style style:name=\"T2\" style:family=\"text\"><style:text-properties "
         "fo:font-weight=\"bold\"/></style:style></office:automatic-styles>"
         "<office:body><office:text>" +
         body + "</office:text></office:body></office:document-content>";
}

// Code runs leave the text as placeholders; a paragraph of code alone is no segment.
const Case CODE_CASES[] = {
    {"docx: a run in a code character style and one in a monospace font",
     &DOCX_PART,
     testing::document_xml("<w:p>" + w_run("", "Run ") + w_run(W_CODE_STYLE, "make all") +
                           w_run("", " then ") + w_run(W_MONO, "ls -l") + w_run("", " here.") +
                           "</w:p><w:p>" + w_run(W_MONO, "int main() {}") + "</w:p>"),
     {"Run <x1/> then <x2/> here."},
     {}},
    {"pptx: a run in Courier New",
     &PPTX_SLIDE_PART,
     slide("<a:p>" + a_run("<a:rPr lang=\"en\"/>", "Type ") + a_run(A_MONO, "git status") +
           a_run("<a:rPr lang=\"en\"/>", " to check.") + "</a:p><a:p>" + a_run(A_MONO, "git push") +
           "</a:p>"),
     {"Type <x1/> to check."},
     {}},
    {"odf: spans in a monospace face, in Source Text, or inheriting it; bold is no code",
     &ODF_PART,
     odf_with_styles("<text:p>Call <text:span text:style-name=\"T1\">open()</text:span> or "
                     "<text:span text:style-name=\"Source_20_Text\">close()</text:span> "
                     "<text:span text:style-name=\"T2\">now</text:span>.</text:p>"
                     "<text:p><text:span text:style-name=\"T1\">exit(0);</text:span></text:p>"),
     {"Call <x1/> or <x2/> <g3>now</g3>."},
     {}},
};

TEST(PackageCode, CodeRunsArePlaceholdersAndComeBackUntouched) {
  for (const auto& c : CODE_CASES) {
    SCOPED_TRACE(c.name);
    std::vector<Segment> segments;
    auto slots = c.reader->extract(c.xml, segments);
    ASSERT_TRUE(slots);
    std::vector<std::string> texts;
    for (const auto& segment : segments) texts.push_back(segment.text);
    EXPECT_EQ(texts, c.segments);
    // A translation that moves the placeholders keeps the code's bytes in the part.
    Translations translations;
    for (const auto& segment : segments) translations.push_back("XX " + segment.text);
    auto written = c.reader->rewrite(c.xml, *slots, segments, translations);
    ASSERT_TRUE(written);
    for (const char* code : {"make all", "ls -l", "int main() {}", "git status", "git push",
                             "open()", "close()", "exit(0);"}) {
      EXPECT_EQ(c.xml.find(code) == std::string::npos, written->find(code) == std::string::npos)
          << code;
    }
    EXPECT_NE(written->find("XX "), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvel

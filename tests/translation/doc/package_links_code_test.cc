// Which tags of a package paragraph are links (the fallback ladder never drops those).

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

}  // namespace
}  // namespace quorvel

// The XHTML reader: what expat's events become, and where each node's bytes stand.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "translation/doc/html_tree.h"

namespace quorvel::html {
namespace {

using namespace std::string_literals;

// The span is half-open: `end` is one past the last byte, so {3, 8} gives the five bytes 3 to 7.
// The result is a view into `source`, which must outlive it; a `begin` past the end of `source`
// makes `substr` throw.
std::string_view bytes(std::string_view source, ByteSpan span) {
  return source.substr(span.begin, span.end - span.begin);
}

// The tree in one line: elements as name[tag bytes]{children}/[end tag bytes], text as
// "decoded"@[raw bytes]; `!` marks an element outside the XHTML namespace.
std::string outline(const Tree& tree, std::string_view source, std::size_t index = 0) {
  // Children are indices into `tree.nodes`, not nested objects, so the walk starts at the root,
  // index 0, and recurses by index.
  const Node& node = tree.nodes[index];
  if (node.kind == NodeKind::text) {
    return "\"" + node.text + "\"@[" + std::string(bytes(source, node.span)) + "]";
  }
  std::string out;
  // The root is neither text nor element, so it prints as bare braces; that is why the expected
  // outlines start with `{` and end with `}`. For an element, `open` is dereferenced unchecked: a
  // tree whose element lacks it breaks this helper.
  if (node.kind == NodeKind::element) {
    out = (node.html ? "" : "!") + node.name + "[" + std::string(bytes(source, *node.open)) + "]";
  }
  out += "{";
  for (std::size_t child : node.children) out += outline(tree, source, child);
  out += "}";
  // An empty-element tag has no end tag of its own, so `<a id="x"/>` prints as `a[<a id="x"/>]{}`
  // with nothing after the braces.
  if (node.close) out += "/[" + std::string(bytes(source, *node.close)) + "]";
  return out;
}

TEST(XhtmlTree, ReadsWhatXmlMeansAndWhereItsBytesStand) {
  struct Case {
    const char* name;
    std::string page;
    std::string outline;
  };
  // A text node covers one unbroken run of bytes: references and CDATA join it, while a comment or
  // an unexpanded entity ends it, so `One<!-- note -->two` gives two nodes. Offsets count from the
  // first byte of the page, byte order mark included, so in the last case `<p>` begins at 3. There
  // the decoded text has three characters and its raw bytes four, because XML reads `\r\n` as
  // `\n`.
  const Case cases[] = {
      {"an empty anchor holds nothing; what follows is its parent's", "<h1><a id=\"x\"/>Title</h1>",
       "{h1[<h1>]{a[<a id=\"x\"/>]{}\"Title\"@[Title]}/[</h1>]}"},
      {"references and a CDATA section are one text with the bytes they were read from",
       "<p>Fish &amp; chips&#160;<![CDATA[<b>&amp;</b>]]> now</p>",
       "{p[<p>]{\"Fish & chips\u00a0<b>&amp;</b> now\"@[Fish &amp; chips&#160;<![CDATA[<b>&amp;"
       "</b>]]> now]}/[</p>]}"},
      {"a comment and an entity of an unread DTD are bytes between texts",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
       "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
       "<p>One<!-- note -->two&nbsp;three</p>",
       "{p[<p>]{\"One\"@[One]\"two\"@[two]\"three\"@[three]}/[</p>]}"},
      {"the page's own entities are not expanded",
       "<!DOCTYPE html [<!ENTITY brand \"<b>Acme</b>\">]><p>Buy &brand; now</p>",
       "{p[<p>]{\"Buy \"@[Buy ]\" now\"@[ now]}/[</p>]}"},
      {"elements of other vocabularies are marked; a page without a namespace is XHTML",
       "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:svg=\"http://www.w3.org/2000/svg\">"
       "<p><svg:svg><svg:title>T</svg:title></svg:svg><math "
       "xmlns=\"http://www.w3.org/1998/Math/MathML\"/></p></html>",
       "{html[<html xmlns=\"http://www.w3.org/1999/xhtml\" "
       "xmlns:svg=\"http://www.w3.org/2000/svg\">]{p[<p>]{!svg[<svg:svg>]{!title[<svg:title>]{"
       "\"T\"@[T]}/[</svg:title>]}/[</svg:svg>]!math[<math "
       "xmlns=\"http://www.w3.org/1998/Math/MathML\"/>]{}}/[</p>]}/[</html>]}"},
      {"a byte order mark and line ends as written", "\xEF\xBB\xBF<p>a\r\nb</p>",
       "{p[<p>]{\"a\nb\"@[a\r\nb]}/[</p>]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = read_xhtml_tree(c.page);
    // Fatal, because the next line dereferences the tree; a page that fails to parse also ends the
    // test before the later cases.
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_EQ(outline(*tree, c.page), c.outline);
  }
}

TEST(XhtmlTree, AttributesKeepTheirNamesAsWrittenAndWhereTheirValuesStand) {
  const std::string page =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"xhtml11.dtd\">"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
      "xml:lang='en' epub:prefix=\"a: b\">"
      "<img alt=\"Fish &amp;\n chips\" title=\"&nbsp;x\"/></html>";
  auto tree = read_xhtml_tree(page);
  ASSERT_TRUE(tree) << tree.error().message;
  // Node 0 is the root above the document element, so its first child is `<html>`. Both references
  // point into `tree->nodes` and hold while the tree is left unchanged.
  const Node& html = tree->nodes[tree->nodes[0].children[0]];
  const Node& img = tree->nodes[html.children[0]];
  // Namespace declarations are not attributes.
  ASSERT_EQ(html.attributes.size(), 2U);
  EXPECT_EQ(html.attributes[0].name, "xml:lang");
  // The raw span takes in the quotes, single or double as the page wrote them.
  EXPECT_EQ(bytes(page, *html.attributes[0].raw), "'en'");
  EXPECT_EQ(html.attributes[1].name, "epub:prefix");

  ASSERT_EQ(img.attributes.size(), 2U);
  EXPECT_EQ(img.attributes[0].value, "Fish &  chips");  // XML turns the line end into a space
  EXPECT_EQ(bytes(page, *img.attributes[0].raw), "\"Fish &amp;\n chips\"");
  // A decoded reference or a normalised line end leaves a value complete, even though it differs
  // from its raw bytes.
  EXPECT_TRUE(img.attributes[0].complete);
  // The entity an unread DTD would declare is missing from the value: never rewritten.
  EXPECT_FALSE(img.attributes[1].complete);
}

TEST(XhtmlTree, PagesThatAreNotWellFormedFailNamingTheLine) {
  // The `s` suffix keeps the NUL bytes in the last two pages; a plain literal would be cut at the
  // first one, and `<p>\n<b>x` would fail for another reason. That last page is UTF-16, which
  // expat itself can decode, yet the reader must refuse it.
  const std::pair<std::string, std::string> cases[] = {
      {"<html>\n<body>\n<p>One</div>\n</body></html>",
       "the page is not well-formed XML: line 3: mismatched tag"},
      {"<p>One<br>two</p>", "the page is not well-formed XML: line 1: mismatched tag"},
      {"<p>Fish &amp chips</p>",
       "the page is not well-formed XML: line 1: not well-formed "
       "(invalid token)"},
      // Without a DTD that could declare it, an unknown entity is an error in XML.
      {"<!DOCTYPE html>\n<p>A&nbsp;b</p>",
       "the page is not well-formed XML: line 2: undefined entity"},
      {"<p>Caf\xE9</p>",
       "the page is not well-formed XML: line 1: not well-formed (invalid token)"},
      {"<p>one</p>\n<p>two</p>",
       "the page is not well-formed XML: line 2: junk after document element"},
      {"", "the page is not well-formed XML: line 1: no element found"},
      {"<p>\n<b>x\0</b></p>"s, "the page is not well-formed XML: line 2: not UTF-8 text"},
      {"\xFF\xFE<\0p\0>\0"s, "the page is not well-formed XML: line 1: not UTF-8 text"},
  };
  for (const auto& [page, message] : cases) {
    auto tree = read_xhtml_tree(page);
    ASSERT_FALSE(tree) << page;
    EXPECT_EQ(tree.error().message, message) << page;
    // The kind separates broken markup from pages refused for their size or depth, which report
    // `ErrorKind::limit`.
    EXPECT_EQ(tree.error().kind, ErrorKind::format) << page;
  }
}

TEST(XhtmlTree, HostilePagesFailCleanly) {
  std::string deep;
  // These tags use up the whole allowance, so the one element added below is the first too deep.
  // Nothing is closed, so a reader that missed the limit would report malformed XML instead.
  for (std::size_t i = 0; i < MAX_DEPTH; ++i) deep += "<div>";
  // The parse stops at an empty element, whose end expat still reports.
  for (const std::string last : {"<a/>", "<div>"}) {
    auto tree = read_xhtml_tree(deep + last);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().message, "the page nests elements more than 400 deep");
    EXPECT_EQ(tree.error().kind, ErrorKind::limit);
  }
  std::string wide = "<p>";
  // The `<p>` counts as well, so the elements come to `MAX_NODES` + 1.
  for (std::size_t i = 0; i < MAX_NODES; ++i) wide += "<a/>";
  auto tree = read_xhtml_tree(wide);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().message, "the page holds more than 2000000 elements and texts");
  EXPECT_EQ(tree.error().kind, ErrorKind::limit);

  // Entities that double at every level, used in an attribute, where XML expands them.
  std::string laughs = "<!DOCTYPE p [<!ENTITY l0 \"laugh laugh laugh laugh\">";
  // `l0` is 23 bytes and each level doubles it, so `l30` would expand to 23 * 2^30, about 24.7
  // billion bytes, from a page of under a kilobyte. The reader has to stop during the expansion,
  // not measure the result.
  for (int i = 1; i <= 30; ++i) {
    const std::string previous = "&l" + std::to_string(i - 1) + ";";
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" + previous + previous + "\">";
  }
  // The reference must stand in an attribute: in text, the page's own entities are left unexpanded
  // and the limit would not be reached.
  laughs += "]><p title=\"&l30;\">x</p>";
  tree = read_xhtml_tree(laughs);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().message, "the page's entities expand to more than 4 times its size");
  EXPECT_EQ(tree.error().kind, ErrorKind::limit);
}

}  // namespace
}  // namespace quorvel::html

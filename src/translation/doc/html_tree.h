#pragma once
// A page's elements and text as a parser read them, with where each stands in the source:
// the one shape html_scan.cc walks, whichever parser built it. An HTML page is read with the
// HTML5 parser (html_tree_gumbo.cc), an XHTML page with an XML parser (html_tree_xml.cc), so
// that each is read as a browser reads it: `<a id="x"/>` is an empty anchor in XHTML and an
// anchor that is never closed in HTML.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "translation/doc/package/xml.h"

namespace quorvel::html {

/// Deeper pages are not written by people or tools: both parsers refuse them, and the walk
/// over the tree recurses once per level.
constexpr std::size_t MAX_DEPTH = 400;

std::unexpected<Error> too_deep();  // "the page nests elements more than 400 deep"

/// Elements and texts of one page: twenty for each paragraph a document may hold
/// (MAX_DOCUMENT_SEGMENTS), and a tree of some hundred megabytes. A page of millions of empty
/// elements is refused while it is read, not once it fills memory.
constexpr std::size_t MAX_NODES = 2'000'000;

std::unexpected<Error> too_many_nodes();  // "the page holds more than 2000000 elements and texts"

struct Attribute {
  std::string name;   // as written, lower case in HTML; prefixed ones with their prefix
  std::string value;  // decoded
  /// The value as written, quotes included when it has them; none when the parser made the
  /// attribute up.
  std::optional<ByteSpan> raw;
  /// False when the value holds a reference the parser kept unread (an entity an unread DTD
  /// would declare): `value` then lacks its text, and the value is never rewritten from it.
  bool complete = true;
};

enum class NodeKind { document, element, text };

struct Node {
  NodeKind kind = NodeKind::element;
  /// Element: its name, lower case in HTML; empty for HTML elements the HTML5 parser does
  /// not know.
  std::string name;
  bool html = true;  // element: in the (X)HTML namespace, not SVG, MathML or another vocabulary
  /// The parser moved it from where its bytes stand, or made it up, or (text) its bytes hold
  /// markup its text lacks: such a node cannot be rewritten where it stands.
  bool moved = false;
  std::optional<ByteSpan> open;   // element: the start tag as written (`<a/>` whole)
  std::optional<ByteSpan> close;  // element: the end tag as written; none when left implied
  ByteSpan span;                  // text: the bytes it was read from
  std::string text;               // text: decoded
  std::vector<Attribute> attributes;
  std::vector<std::size_t> children;  // indices into Tree::nodes
};

/// nodes[0] is the document; a child always comes after its parent. A deque, so that a page
/// of millions of nodes grows without copying them all, and never holds two copies at once.
struct Tree {
  std::deque<Node> nodes;
};

const Attribute* find_attribute(const Node& element, std::string_view name);
/// The decoded value of `name`, or empty when the element has no such attribute.
std::string_view attribute_value(const Node& element, std::string_view name);

/// An HTML page read as a browser reads it. `source` is UTF-8 (a byte order mark allowed;
/// other bytes read as U+FFFD). Fails with too_deep() or too_many_nodes().
Result<Tree> read_html_tree(std::string_view source);

/// An XHTML page read as XML. `source` is read as UTF-8 whatever it declares (a byte order
/// mark allowed). Entities the page cannot define (those of an external DTD, which is never
/// read) and those its own DTD declares are not expanded: their references stay unread bytes
/// between text nodes; in attribute values, where XML leaves no choice, they are expanded
/// within a bound. Fails with "the page is not well-formed XML: line {n}: {what}",
/// too_deep(), too_many_nodes() or "the page's entities expand to more than 4 times its size".
Result<Tree> read_xhtml_tree(std::string_view source);

}  // namespace quorvel::html

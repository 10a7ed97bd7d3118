// The XHTML reader (html_tree.h) on any bytes, then the page through the format's reader and
// writer in XML mode.
// Checks: every node's bytes lie inside the page, in source order and without overlap, a tag
// is a tag and an attribute value sits inside its tag between quotes; text read from bytes
// without references, CDATA or carriage returns is those bytes; nothing nests deeper than the
// bound. Without a translation every byte comes back, and any rendered page is XML again.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "translation/doc/html.h"
#include "translation/doc/html_tree.h"

namespace {

using quorvel::ByteSpan;
using quorvel::html::Node;
using quorvel::html::NodeKind;
using quorvel::html::Tree;

bool inside(ByteSpan inner, ByteSpan outer) {
  return outer.begin <= inner.begin && inner.begin <= inner.end && inner.end <= outer.end;
}

void check_element(const Node& node, std::string_view page) {
  FUZZ_CHECK(node.open.has_value());
  const std::string_view open = page.substr(node.open->begin, node.open->end - node.open->begin);
  FUZZ_CHECK(open.starts_with('<') && open.ends_with('>'));
  if (node.close) {
    const std::string_view close =
        page.substr(node.close->begin, node.close->end - node.close->begin);
    FUZZ_CHECK(close.starts_with("</") && close.ends_with('>'));
    FUZZ_CHECK(node.open->end <= node.close->begin);
  } else {
    FUZZ_CHECK(open.ends_with("/>") && node.children.empty());
  }
  for (const auto& attribute : node.attributes) {
    if (!attribute.raw) continue;
    FUZZ_CHECK(inside(*attribute.raw, *node.open));
    const char quote = page[attribute.raw->begin];
    FUZZ_CHECK(quote == '"' || quote == '\'');
    FUZZ_CHECK(page[attribute.raw->end - 1] == quote);
  }
}

void check_text(const Node& node, std::string_view page) {
  const std::string_view raw = page.substr(node.span.begin, node.span.end - node.span.begin);
  if (raw.find_first_of("&<\r") == std::string_view::npos) FUZZ_CHECK(node.text == raw);
}

// Children follow one another within their parent's content; depth is bounded.
void check_tree(const Tree& tree, std::string_view page) {
  struct Open {
    std::size_t index;
    ByteSpan content;
    std::size_t depth;
  };
  std::vector<Open> pending{{0, {0, page.size()}, 0}};
  while (!pending.empty()) {
    const Open open = pending.back();
    pending.pop_back();
    FUZZ_CHECK(open.depth < quorvel::html::MAX_DEPTH);
    std::size_t at = open.content.begin;
    for (std::size_t child : tree.nodes[open.index].children) {
      FUZZ_CHECK(child > open.index && child < tree.nodes.size());
      const Node& node = tree.nodes[child];
      if (node.kind == NodeKind::text) {
        check_text(node, page);
        FUZZ_CHECK(inside(node.span, {at, open.content.end}));
        at = node.span.end;
        continue;
      }
      check_element(node, page);
      const std::size_t end = node.close ? node.close->end : node.open->end;
      FUZZ_CHECK(inside({node.open->begin, end}, {at, open.content.end}));
      pending.push_back(
          {child, {node.open->end, node.close ? node.close->begin : end}, open.depth + 1});
      at = end;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  auto tree = quorvel::html::read_xhtml_tree(page);
  if (tree) check_tree(*tree, page);

  auto document = quorvel::split_html(page, quorvel::HtmlMode::xml);
  if (!document) return 0;
  const auto& segments = document->segments;
  // A page in another encoding is held converted.
  FUZZ_CHECK(!document->read_as.empty() || document->source == page);
  FUZZ_CHECK(quorvel::render_html(*document, quorvel::Translations(segments.size()), "") ==
             document->source);
  quorvel::Translations awkward;
  for (std::size_t i = 0; i < segments.size(); ++i) awkward.emplace_back("<&>\"' \xC2\xA0 \x01 x");
  auto again = quorvel::split_html(quorvel::render_html(*document, awkward, "x\"<y"),
                                   quorvel::HtmlMode::xml);
  FUZZ_CHECK(again.has_value() || again.error().kind == quorvel::ErrorKind::limit);
  return 0;
}

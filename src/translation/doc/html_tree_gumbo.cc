// read_html_tree: the HTML5 parser's tree, copied into html_tree.h's shape.

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "platform/text.h"
#include "translation/doc/html_tree.h"

namespace quorvel::html {
namespace {

/// The bound on the tags counted before parsing, which may count some more than the parser
/// nests (an end tag the parser implies).
constexpr std::size_t MAX_NESTED_TAGS = 4 * MAX_DEPTH;

// Elements that close themselves or whose end tag the parser implies from what follows.
constexpr std::string_view UNNESTED[] = {
    "area", "base", "br",    "col",    "embed",   "hr",     "img",      "input",
    "link", "meta", "param", "source", "track",   "wbr",    "p",        "li",
    "dt",   "dd",   "tr",    "td",     "th",      "option", "optgroup", "rb",
    "rt",   "rtc",  "rp",    "thead",  "tbody",   "tfoot",  "colgroup", "caption",
    "html", "head", "body",  "frame",  "basefont"};
// Raw text: what follows the start tag up to its end tag holds no tags.
constexpr std::string_view RAW_TEXT[] = {"script", "style",   "textarea", "title",    "xmp",
                                         "iframe", "noembed", "noframes", "plaintext"};

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// How deep the page's tags could nest, counted in one pass before parsing: the parser's
// time grows with the square of the depth, so a page of a million open tags is refused
// before it is parsed. Elements that never nest are not counted.
std::size_t nesting_bound(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  std::size_t at = text.find('<');
  while (at != std::string_view::npos && at + 1 < text.size()) {
    if (text.substr(at, 4) == "<!--") {
      at = text.find("-->", at + 4);
      if (at != std::string_view::npos) at = text.find('<', at);
      continue;
    }
    const bool end = text[at + 1] == '/';
    std::size_t name_end = at + (end ? 2 : 1);
    while (name_end < text.size() && std::isalnum(static_cast<unsigned char>(text[name_end])))
      ++name_end;
    const std::string name =
        ascii_lower(text.substr(at + (end ? 2 : 1), name_end - at - (end ? 2 : 1)));
    const std::size_t close = text.find('>', name_end);
    if (name.empty() || close == std::string_view::npos) {
      at = text.find('<', at + 1);
      continue;
    }
    if (end) {
      if (!listed(UNNESTED, name) && depth > 0) --depth;
    } else if (!listed(UNNESTED, name) && text[close - 1] != '/') {
      deepest = std::max(deepest, ++depth);
      if (listed(RAW_TEXT, name)) {
        const std::size_t raw_end = text.find("</", close);
        at = raw_end;
        continue;
      }
    }
    at = text.find('<', close);
  }
  return deepest;
}

constexpr unsigned MOVED_BY_PARSER =
    GUMBO_INSERTION_BY_PARSER | GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
    GUMBO_INSERTION_ADOPTION_AGENCY_CLONED | GUMBO_INSERTION_ADOPTION_AGENCY_MOVED |
    GUMBO_INSERTION_FOSTER_PARENTED | GUMBO_INSERTION_CONVERTED_FROM_END_TAG |
    GUMBO_INSERTION_FROM_IMAGE | GUMBO_INSERTION_FROM_ISINDEX;

class Copier {
 public:
  explicit Copier(std::string_view source) : source_(source) {}

  // Without recursion: the parser's tree may be deeper than the stack allows.
  Result<Tree> copy(const GumboNode& document) {
    tree_.nodes.push_back({NodeKind::document});
    std::vector<std::pair<const GumboNode*, std::size_t>> pending{{&document, 0}};
    while (!pending.empty()) {
      const auto [node, parent] = pending.back();
      pending.pop_back();
      const GumboVector& children =
          node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
      for (unsigned i = 0; i < children.length; ++i) {
        const auto& child = *static_cast<const GumboNode*>(children.data[i]);
        std::optional<Node> copied = copy_node(child);
        if (!copied) continue;
        if (tree_.nodes.size() > MAX_NODES) return too_many_nodes();
        tree_.nodes[parent].children.push_back(tree_.nodes.size());
        tree_.nodes.push_back(std::move(*copied));
        if (tree_.nodes.back().kind == NodeKind::element) {
          pending.emplace_back(&child, tree_.nodes.size() - 1);
        }
      }
    }
    return std::move(tree_);
  }

 private:
  std::optional<ByteSpan> span_of(const GumboStringPiece& piece) const {
    if (piece.data == nullptr || piece.length == 0) return std::nullopt;
    if (piece.data < source_.data() || piece.data + piece.length > source_.data() + source_.size())
      return std::nullopt;
    const auto begin = static_cast<std::size_t>(piece.data - source_.data());
    return ByteSpan{begin, begin + piece.length};
  }

  // Comments and CDATA (which HTML has only in foreign content) are left out: their bytes
  // stay between the nodes around them.
  std::optional<Node> copy_node(const GumboNode& node) const {
    switch (node.type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
        return text(node);
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        return element(node);
      default:
        return std::nullopt;
    }
  }

  Node text(const GumboNode& node) const {
    Node text{NodeKind::text};
    text.text = node.v.text.text;
    const auto span = span_of(node.v.text.original_text);
    text.span = span.value_or(ByteSpan{});
    text.moved = !span || (node.parse_flags & MOVED_BY_PARSER) != 0;
    if (span) {
      // The parser drops stray end tags and joins the text around them into one node, whose
      // bytes then hold markup its text lacks.
      const std::string_view raw = source_.substr(span->begin, span->end - span->begin);
      const auto count = [](std::string_view s) { return std::count(s.begin(), s.end(), '<'); };
      if (count(raw) > count(text.text)) text.moved = true;
    }
    return text;
  }

  Node element(const GumboNode& node) const {
    const GumboElement& element = node.v.element;
    Node copied{NodeKind::element};
    if (element.tag != GUMBO_TAG_UNKNOWN) copied.name = gumbo_normalized_tagname(element.tag);
    copied.html = element.tag_namespace == GUMBO_NAMESPACE_HTML;
    copied.moved = (node.parse_flags & MOVED_BY_PARSER) != 0;
    copied.open = span_of(element.original_tag);
    copied.close = span_of(element.original_end_tag);
    for (unsigned i = 0; i < element.attributes.length; ++i) {
      const auto& attribute = *static_cast<const GumboAttribute*>(element.attributes.data[i]);
      copied.attributes.push_back(
          {attribute.name, attribute.value, span_of(attribute.original_value)});
    }
    return copied;
  }

  std::string_view source_;
  Tree tree_;
};

}  // namespace

Result<Tree> read_html_tree(std::string_view source) {
  if (nesting_bound(source) > MAX_NESTED_TAGS) {
    // A bound, not a fault: the count before parsing is rough, and the same page with other
    // words in it may count a little more or less.
    return too_deep();
  }
  const std::size_t start = source.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the parse errors of a page are not ours to report
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&options, source.data() + start, source.size() - start),
      [](GumboOutput* out) { gumbo_destroy_output(&kGumboDefaultOptions, out); });
  if (output == nullptr) return fail(ErrorKind::format, "the page could not be parsed");
  return Copier(source).copy(*output->document);
}

}  // namespace quorvel::html

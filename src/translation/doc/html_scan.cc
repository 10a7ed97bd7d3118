#include "translation/doc/html_scan.h"

#include <fmt/core.h>
#include <gumbo.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/text.h"
#include "translation/doc/limits.h"
#include "translation/inline_tags.h"

namespace quorvel {
namespace {

using html::Slot;
using html::SlotKind;

/// Deeper pages are not written by people or tools; the walk below recurses once per level.
constexpr std::size_t MAX_DEPTH = 400;
/// The same bound on the tags counted before parsing, which may count some more than the
/// parser nests (an end tag the parser implies).
constexpr std::size_t MAX_NESTED_TAGS = 4 * MAX_DEPTH;

// Elements inside a line of text: their tags travel with the words.
constexpr std::string_view INLINE[] = {
    "a",     "abbr", "acronym", "b",      "bdi", "bdo", "big",   "button", "cite", "data", "del",
    "dfn",   "em",   "font",    "i",      "ins", "kbd", "label", "mark",   "q",    "s",    "samp",
    "small", "span", "strike",  "strong", "sub", "sup", "time",  "tt",     "u",    "var",  "nobr"};
// Inside a line of text, without text of their own: moved whole, their readable attributes
// translated.
constexpr std::string_view VOID_INLINE[] = {"img", "br", "wbr", "input", "area", "embed"};
// Inside a line of text and never translated: moved whole.
constexpr std::string_view KEPT_INLINE[] = {
    "code",   "script", "style",  "noscript", "template", "svg",    "math",    "textarea",
    "select", "iframe", "object", "video",    "audio",    "canvas", "picture", "ruby"};
// Blocks never translated.
constexpr std::string_view KEPT_BLOCK[] = {"pre", "xmp", "listing", "plaintext"};
// The attributes people read.
constexpr std::string_view READABLE[] = {"alt", "title", "placeholder", "aria-label"};

enum class Role { block, inline_text, void_inline, kept_inline, kept_block };

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string_view element_name(const GumboElement& element) {
  if (element.tag == GUMBO_TAG_UNKNOWN) return {};
  return gumbo_normalized_tagname(element.tag);
}

std::string_view value_of(const GumboElement& element, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
  return attribute == nullptr ? std::string_view() : std::string_view(attribute->value);
}

// translate="no", or the class that page translators agree to leave alone.
bool not_translated(const GumboElement& element) {
  if (equals_ascii_ci(trim(value_of(element, "translate")), "no")) return true;
  for (auto word : split_words(value_of(element, "class"))) {
    if (word == "notranslate") return true;
  }
  return false;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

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

// The encoding a meta element names: its charset, or the charset in the content of an
// http-equiv="content-type" (as browsers take it: after "charset", optional spaces, "=",
// then a quoted value or one up to a space or semicolon).
std::optional<std::string> meta_encoding(const GumboElement& element) {
  const std::string_view charset = trim(value_of(element, "charset"));
  if (!charset.empty()) return ascii_lower(charset);
  if (!equals_ascii_ci(trim(value_of(element, "http-equiv")), "content-type")) return std::nullopt;
  const std::string content = ascii_lower(value_of(element, "content"));
  for (std::size_t at = content.find("charset"); at != std::string::npos;
       at = content.find("charset", at + 1)) {
    std::size_t pos = at + 7;
    while (pos < content.size() && is_space(content[pos])) ++pos;
    if (pos >= content.size() || content[pos] != '=') continue;
    ++pos;
    while (pos < content.size() && is_space(content[pos])) ++pos;
    if (pos >= content.size()) return std::nullopt;
    if (content[pos] == '"' || content[pos] == '\'') {
      const std::size_t end = content.find(content[pos], pos + 1);
      if (end == std::string::npos) return std::nullopt;
      return content.substr(pos + 1, end - pos - 1);
    }
    std::size_t end = pos;
    while (end < content.size() && !is_space(content[end]) && content[end] != ';') ++end;
    return content.substr(pos, end - pos);
  }
  return std::nullopt;
}

enum class PieceKind { text, open, close, placeholder };

// One piece of a line of text in source order; `element` pairs an open with its close.
struct Piece {
  PieceKind kind = PieceKind::text;
  ByteSpan span;
  std::string text;  // text: decoded
  const void* element = nullptr;
  bool link = false;
};

// A slot found, with its segment when it holds one.
struct Found {
  Slot slot;
  std::optional<Segment> segment;
};

constexpr unsigned MOVED_BY_PARSER =
    GUMBO_INSERTION_BY_PARSER | GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
    GUMBO_INSERTION_ADOPTION_AGENCY_CLONED | GUMBO_INSERTION_ADOPTION_AGENCY_MOVED |
    GUMBO_INSERTION_FOSTER_PARENTED | GUMBO_INSERTION_CONVERTED_FROM_END_TAG |
    GUMBO_INSERTION_FROM_IMAGE | GUMBO_INSERTION_FROM_ISINDEX;

class Scanner {
 public:
  Scanner(std::string_view source, HtmlMode mode) : source_(source), mode_(mode) {}

  // The whole walk; the tree's depth is checked (mark_blocks) before anything recurses.
  Result<ScannedHtml> scan(const GumboNode& root) {
    if (auto marked = mark_blocks(root); !marked) return std::unexpected(marked.error());
    language(root);
    walk(root);
    flush();
    return finish();
  }

 private:
  std::optional<ByteSpan> span_of(const GumboStringPiece& piece) const {
    if (piece.data == nullptr || piece.length == 0) return std::nullopt;
    if (piece.data < source_.data() || piece.data + piece.length > source_.data() + source_.size())
      return std::nullopt;
    const auto begin = static_cast<std::size_t>(piece.data - source_.data());
    return ByteSpan{begin, begin + piece.length};
  }

  // One iterative pass: refuses pages nested too deep and notes every element that holds a
  // block, so that an inline element around blocks is walked as a block itself.
  Result<void> mark_blocks(const GumboNode& root) {
    std::vector<std::pair<const GumboNode*, unsigned>> stack{{&root, 0}};
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      const GumboVector* children = node->type == GUMBO_NODE_DOCUMENT ? &node->v.document.children
                                                                      : &node->v.element.children;
      if (next < children->length) {
        const auto* child = static_cast<const GumboNode*>(children->data[next++]);
        if (child->type != GUMBO_NODE_ELEMENT && child->type != GUMBO_NODE_TEMPLATE) continue;
        if (stack.size() >= MAX_DEPTH) {
          return fail(ErrorKind::limit,
                      fmt::format("the page nests elements more than {} deep", MAX_DEPTH));
        }
        stack.emplace_back(child, 0);
        continue;
      }
      const GumboNode* done = node;
      stack.pop_back();
      if (stack.empty()) break;
      if (holds_block_.contains(done) || role(*done, false) == Role::block ||
          role(*done, false) == Role::kept_block) {
        holds_block_.insert(stack.back().first);
      }
    }
    return {};
  }

  Role role(const GumboNode& node, bool known = true) const {
    if (node.type == GUMBO_NODE_TEMPLATE) return Role::kept_inline;
    const GumboElement& element = node.v.element;
    const std::string_view name = element_name(element);
    if (listed(KEPT_BLOCK, name)) return Role::kept_block;
    if (listed(KEPT_INLINE, name) || element.tag_namespace != GUMBO_NAMESPACE_HTML) {
      return Role::kept_inline;
    }
    const bool no = not_translated(element);
    if (listed(VOID_INLINE, name)) return no ? Role::kept_inline : Role::void_inline;
    if (!listed(INLINE, name) || (known && holds_block_.contains(&node))) {
      return no ? Role::kept_block : Role::block;
    }
    return no ? Role::kept_inline : Role::inline_text;
  }

  void walk(const GumboNode& node) {
    const GumboVector& children =
        node.type == GUMBO_NODE_DOCUMENT ? node.v.document.children : node.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      const auto& child = *static_cast<const GumboNode*>(children.data[i]);
      switch (child.type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
          text(child);
          break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
          element(child);
          break;
        default:  // comments and CDATA: kept as the bytes between pieces
          break;
      }
    }
  }

  void text(const GumboNode& node) {
    auto span = span_of(node.v.text.original_text);
    if (!span || (node.parse_flags & MOVED_BY_PARSER) != 0) {
      broken_ = true;
      return;
    }
    // The parser drops stray end tags and joins the text around them into one node, whose
    // bytes then hold markup its text lacks: such a line is left as it is.
    const std::string_view raw = source_.substr(span->begin, span->end - span->begin);
    const std::string_view decoded = node.v.text.text;
    if (std::count(raw.begin(), raw.end(), '<') > std::count(decoded.begin(), decoded.end(), '<')) {
      broken_ = true;
    }
    run_.push_back({PieceKind::text, *span, std::string(decoded)});
  }

  void element(const GumboNode& node) {
    const GumboElement& element = node.v.element;
    if (element.tag == GUMBO_TAG_META) {
      if (!declared_) declared_ = meta_encoding(element);
      if (auto value = encoding_value(node)) encoding_values_.push_back(*value);
    }
    if (element.tag == GUMBO_TAG_HEAD && (node.parse_flags & MOVED_BY_PARSER) == 0) {
      if (auto open = span_of(element.original_tag)) head_end_ = open->end;
    }
    switch (role(node)) {
      case Role::block:
        flush();
        attributes(node);
        walk(node);
        flush();
        return;
      case Role::kept_block:
        flush();
        return;
      case Role::void_inline:
        attributes(node);
        placeholder(node);
        return;
      case Role::kept_inline:
        placeholder(node);
        return;
      case Role::inline_text:
        break;
    }
    attributes(node);
    auto open = span_of(element.original_tag);
    if (!open || (node.parse_flags & MOVED_BY_PARSER) != 0) broken_ = true;
    const bool link = element.tag == GUMBO_TAG_A;
    run_.push_back({PieceKind::open, open.value_or(ByteSpan{}), {}, &node, link});
    walk(node);
    // An end tag left implied closes where the last piece ends.
    auto close = span_of(element.original_end_tag);
    const std::size_t at = run_.back().span.end;
    run_.push_back({PieceKind::close, close.value_or(ByteSpan{at, at}), {}, &node, link});
  }

  // An element moved whole: from its start tag to its end tag, or its start tag alone when
  // it has no content.
  void placeholder(const GumboNode& node) {
    const GumboElement& element = node.v.element;
    auto open = span_of(element.original_tag);
    auto close = span_of(element.original_end_tag);
    if (!open || (node.parse_flags & MOVED_BY_PARSER) != 0 ||
        (!close && element.children.length > 0)) {
      broken_ = true;
      return;
    }
    run_.push_back({PieceKind::placeholder, {open->begin, close ? close->end : open->end}});
  }

  // Where a meta element's encoding name stands in the source: its charset value, or the
  // name after "charset=" in the raw value of a content type.
  std::optional<ByteSpan> encoding_value(const GumboNode& node) const {
    if (!meta_encoding(node.v.element) || (node.parse_flags & MOVED_BY_PARSER) != 0) {
      return std::nullopt;
    }
    const GumboElement& element = node.v.element;
    const GumboAttribute* charset = gumbo_get_attribute(&element.attributes, "charset");
    const GumboAttribute* content = gumbo_get_attribute(&element.attributes, "content");
    const GumboAttribute* attribute = charset != nullptr ? charset : content;
    if (attribute == nullptr) return std::nullopt;
    auto span = span_of(attribute->original_value);
    if (!span) return std::nullopt;
    const std::string raw = ascii_lower(source_.substr(span->begin, span->end - span->begin));
    std::size_t begin = charset != nullptr ? 0 : raw.find("charset");
    if (begin == std::string::npos) return std::nullopt;
    if (charset == nullptr) {
      begin = raw.find_first_not_of(" \t\n\r\f", begin + 7);
      if (begin == std::string::npos || raw[begin] != '=') return std::nullopt;
      ++begin;
    }
    begin = raw.find_first_not_of(" \t\n\r\f\"'", begin);
    if (begin == std::string::npos) return std::nullopt;
    const std::size_t end = std::min(raw.find_first_of(" \t\n\r\f\"';", begin), raw.size());
    return ByteSpan{span->begin + begin, span->begin + end};
  }

  void attributes(const GumboNode& node) {
    const GumboElement& element = node.v.element;
    if ((node.parse_flags & MOVED_BY_PARSER) != 0) return;
    // A description that is also a content type would change the page's encoding if its
    // content were translated.
    const bool description = element.tag == GUMBO_TAG_META &&
                             equals_ascii_ci(trim(value_of(element, "name")), "description") &&
                             gumbo_get_attribute(&element.attributes, "http-equiv") == nullptr;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
      const auto& attribute = *static_cast<const GumboAttribute*>(element.attributes.data[i]);
      const std::string_view name = attribute.name;
      if (listed(READABLE, name) || (description && name == "content")) readable(attribute);
    }
  }

  void readable(const GumboAttribute& attribute) {
    auto span = span_of(attribute.original_value);
    const std::string text = collapsed(attribute.value);
    if (!span || text.empty()) return;
    Slot slot{SlotKind::attribute, *span};
    const char quote = source_[span->begin];
    if ((quote == '"' || quote == '\'') && span->end - span->begin >= 2 &&
        source_[span->end - 1] == quote) {
      slot.span = {span->begin + 1, span->end - 1};
    } else {
      slot.quoted = false;
    }
    found_.push_back({std::move(slot), Segment{text}});
  }

  // The language of the page: every lang and xml:lang of its <html> tag is set to the
  // target, or one is added when it has neither.
  void language(const GumboNode& root) {
    const GumboVector& children = root.v.document.children;
    for (unsigned i = 0; i < children.length; ++i) {
      const auto& node = *static_cast<const GumboNode*>(children.data[i]);
      if (node.type != GUMBO_NODE_ELEMENT || node.v.element.tag != GUMBO_TAG_HTML) continue;
      auto tag = span_of(node.v.element.original_tag);
      if (!tag || tag->end - tag->begin < 6) return;
      bool found = false;
      const GumboVector& attributes = node.v.element.attributes;
      for (unsigned a = 0; a < attributes.length; ++a) {
        const auto& attribute = *static_cast<const GumboAttribute*>(attributes.data[a]);
        if (std::string_view(attribute.name) != "lang" &&
            std::string_view(attribute.name) != "xml:lang")
          continue;
        auto span = span_of(attribute.original_value);
        if (!span) continue;
        found = true;
        const char quote = source_[span->begin];
        if ((quote == '"' || quote == '\'') && span->end - span->begin >= 2) {
          found_.push_back({Slot{SlotKind::language, {span->begin + 1, span->end - 1}}, {}});
        } else {
          Slot slot{SlotKind::language, *span};
          slot.inserted = "\"";
          slot.after = "\"";
          found_.push_back({std::move(slot), {}});
        }
      }
      if (found) return;
      Slot slot{SlotKind::language, {tag->begin + 5, tag->begin + 5}};
      slot.inserted = mode_ == HtmlMode::xml ? " xml:lang=\"" : " lang=\"";
      slot.after = "\"";
      found_.push_back({std::move(slot), {}});
      return;
    }
  }

  static std::string collapsed(std::string_view text) {
    std::string out;
    bool space = true;
    for (char c : text) {
      if (is_space(c)) {
        if (!space) out += ' ';
        space = true;
      } else {
        out += c;
        space = false;
      }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  void flush();
  bool fill_gaps(std::vector<Piece>& pieces) const;
  void trim_ends(std::vector<Piece>& pieces) const;
  void make_slot(const std::vector<Piece>& pieces);
  Result<ScannedHtml> finish();

  std::string_view source_;
  HtmlMode mode_;
  std::optional<std::string> declared_;  // the first meta element's encoding
  std::vector<ByteSpan> encoding_values_;
  std::optional<std::size_t> head_end_;
  std::unordered_set<const GumboNode*> holds_block_;
  std::vector<Piece> run_;  // the line of text being gathered
  bool broken_ = false;     // the parser moved or made up part of it: left as it is
  std::vector<Found> found_;
};

void Scanner::flush() {
  std::vector<Piece> pieces = std::move(run_);
  const bool broken = broken_;
  run_.clear();
  broken_ = false;
  if (broken || !fill_gaps(pieces)) return;
  trim_ends(pieces);
  const bool has_text = std::any_of(pieces.begin(), pieces.end(), [](const Piece& piece) {
    return piece.kind == PieceKind::text && !piece.text.empty();
  });
  if (has_text) make_slot(pieces);
}

// Bytes between two pieces that the tree does not show (comments, stray end tags) become
// placeholders, so that every byte of the line is kept; pieces out of source order mean the
// parser rearranged the line, which is then left as it is.
bool Scanner::fill_gaps(std::vector<Piece>& pieces) const {
  std::vector<Piece> filled;
  filled.reserve(pieces.size());
  for (auto& piece : pieces) {
    if (!filled.empty()) {
      const std::size_t end = filled.back().span.end;
      if (piece.span.begin < end) return false;
      if (piece.span.begin > end)
        filled.push_back({PieceKind::placeholder, {end, piece.span.begin}});
    }
    filled.push_back(std::move(piece));
  }
  pieces = std::move(filled);
  return true;
}

// Spaces at either end, and placeholders and tags around the whole line, stay outside it.
void Scanner::trim_ends(std::vector<Piece>& pieces) const {
  while (!pieces.empty()) {
    Piece& front = pieces.front();
    Piece& back = pieces.back();
    if (front.kind == PieceKind::text) {
      std::size_t raw = 0;
      while (front.span.begin + raw < front.span.end && is_space(source_[front.span.begin + raw]))
        ++raw;
      front.span.begin += raw;
      front.text.erase(0, front.text.find_first_not_of(" \t\n\r\f"));
    }
    if (back.kind == PieceKind::text) {
      while (back.span.end > back.span.begin && is_space(source_[back.span.end - 1]))
        --back.span.end;
      const std::size_t keep = back.text.find_last_not_of(" \t\n\r\f");
      back.text.erase(keep == std::string::npos ? 0 : keep + 1);
    }
    const auto empty = [](const Piece& piece) {
      return piece.kind == PieceKind::placeholder ||
             (piece.kind == PieceKind::text && piece.text.empty());
    };
    if (empty(pieces.front())) {
      pieces.erase(pieces.begin());
    } else if (empty(pieces.back())) {
      pieces.pop_back();
    } else if (pieces.size() >= 2 && front.kind == PieceKind::open &&
               back.kind == PieceKind::close && front.element == back.element &&
               back.span.end > back.span.begin) {
      pieces.pop_back();
      pieces.erase(pieces.begin());
    } else {
      return;
    }
  }
}

void Scanner::make_slot(const std::vector<Piece>& pieces) {
  Slot slot{SlotKind::text, {pieces.front().span.begin, pieces.back().span.end}};
  TagBuilder builder;
  std::string plain;
  std::vector<std::pair<const void*, std::size_t>> opened;
  std::vector<std::size_t> links;
  bool space = true;
  for (const auto& piece : pieces) {
    switch (piece.kind) {
      case PieceKind::text:
        for (char c : piece.text) {
          if (is_space(c) && space) continue;
          space = is_space(c);
          const char out = space ? ' ' : c;
          plain += out;
          builder.text(std::string_view(&out, 1));
        }
        break;
      case PieceKind::open:
        opened.emplace_back(piece.element, builder.open({}, {}));
        slot.tags.push_back(piece.span);
        slot.closes.emplace_back();
        if (piece.link) links.push_back(opened.back().second);
        break;
      case PieceKind::close:
        for (const auto& [element, id] : opened) {
          if (element != piece.element) continue;
          builder.close(id);
          slot.closes[id - 1] = piece.span;
        }
        break;
      case PieceKind::placeholder:  // stands for content: spaces on both sides count
        space = false;
        builder.placeholder({});
        slot.tags.push_back(piece.span);
        slot.closes.emplace_back();
        break;
    }
  }
  TaggedText tagged = std::move(builder).finish(plain);
  if (tagged.markup.empty() && !slot.tags.empty()) return;  // its text reads as tags
  const TagPolicy policy = slot.tags.empty() ? TagPolicy::none : TagPolicy::required;
  found_.push_back({std::move(slot), Segment{std::move(tagged.text), policy, std::move(links)}});
}

// Sorts the slots, drops any that overlap another (the parser read the same bytes twice)
// except attributes inside the tags of a line of text, and numbers the segments.
Result<ScannedHtml> Scanner::finish() {
  std::stable_sort(found_.begin(), found_.end(), [](const Found& a, const Found& b) {
    return a.slot.span.begin < b.slot.span.begin;
  });
  ScannedHtml scanned;
  scanned.declared_encoding = std::move(declared_);
  scanned.encoding_values = std::move(encoding_values_);
  scanned.head_end = head_end_;
  std::size_t frontier = 0;
  std::optional<std::size_t> line;  // the last line of text kept, while attributes may nest
  std::size_t inner = 0;            // where the last attribute kept inside it ends
  for (auto& found : found_) {
    const ByteSpan span = found.slot.span;
    const bool nested = span.begin < frontier;
    if (nested) {
      if (!line || found.slot.kind != SlotKind::attribute || span.begin < inner) continue;
      const auto& tags = scanned.slots[*line].tags;
      if (std::none_of(tags.begin(), tags.end(), [&](ByteSpan tag) {
            return tag.begin <= span.begin && span.end <= tag.end;
          })) {
        continue;
      }
      inner = span.end;
    }
    if (found.segment) {
      if (scanned.segments.size() >= MAX_DOCUMENT_SEGMENTS) return too_many_segments();
      found.slot.segment = scanned.segments.size();
      scanned.segments.push_back(std::move(*found.segment));
    }
    scanned.slots.push_back(std::move(found.slot));
    if (nested) continue;
    frontier = span.end;
    inner = span.begin;
    line.reset();
    if (scanned.slots.back().kind == SlotKind::text) line = scanned.slots.size() - 1;
  }
  return scanned;
}

}  // namespace

Result<ScannedHtml> scan_html(std::string_view source, HtmlMode mode) {
  if (nesting_bound(source) > MAX_NESTED_TAGS) {
    // A bound, not a fault: the count before parsing is rough, and the same page with other
    // words in it may count a little more or less.
    return fail(ErrorKind::limit,
                fmt::format("the page nests elements more than {} deep", MAX_DEPTH));
  }
  std::size_t start = source.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the parse errors of a page are not ours to report
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&options, source.data() + start, source.size() - start),
      [](GumboOutput* out) { gumbo_destroy_output(&kGumboDefaultOptions, out); });
  if (output == nullptr) return fail(ErrorKind::format, "the page could not be parsed");
  return Scanner(source, mode).scan(*output->document);
}

}  // namespace quorvel

#include "translation/doc/html_scan.h"

#include <fmt/core.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/text.h"
#include "translation/doc/html_tree.h"
#include "translation/doc/limits.h"
#include "translation/inline_tags.h"

namespace quorvel {
namespace {

using html::attribute_value;
using html::find_attribute;
using html::Node;
using html::NodeKind;
using html::Slot;
using html::SlotKind;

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

// translate="no", or the class that page translators agree to leave alone.
bool not_translated(const Node& element) {
  if (equals_ascii_ci(trim(attribute_value(element, "translate")), "no")) return true;
  for (auto word : split_words(attribute_value(element, "class"))) {
    if (word == "notranslate") return true;
  }
  return false;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool is_element(const Node& node, std::string_view name) {
  return node.kind == NodeKind::element && node.html && node.name == name;
}

// Where the encoding name stands in a content type ("text/html; charset=x"), as browsers
// find it: after "charset", optional spaces, "=", then a quoted value or one up to a space, a
// semicolon or a quote. `content` may be the value as written, its own quotes around it.
std::optional<ByteSpan> charset_in_content(std::string_view content) {
  const std::string lower = ascii_lower(content);
  for (std::size_t at = lower.find("charset"); at != std::string::npos;
       at = lower.find("charset", at + 1)) {
    std::size_t pos = at + 7;
    while (pos < lower.size() && is_space(lower[pos])) ++pos;
    if (pos >= lower.size() || lower[pos] != '=') continue;
    ++pos;
    while (pos < lower.size() && is_space(lower[pos])) ++pos;
    if (pos >= lower.size()) return std::nullopt;
    if (lower[pos] == '"' || lower[pos] == '\'') {
      const std::size_t end = lower.find(lower[pos], pos + 1);
      if (end == std::string::npos) return std::nullopt;
      return ByteSpan{pos + 1, end};
    }
    std::size_t end = pos;
    while (end < lower.size() && !is_space(lower[end]) && lower[end] != ';' && lower[end] != '"' &&
           lower[end] != '\'') {
      ++end;
    }
    return ByteSpan{pos, end};
  }
  return std::nullopt;
}

// The encoding a meta element names, lower case: its charset, or the charset in the content
// of an http-equiv="content-type".
std::optional<std::string> meta_encoding(const Node& element) {
  const std::string_view charset = trim(attribute_value(element, "charset"));
  if (!charset.empty()) return ascii_lower(charset);
  if (!equals_ascii_ci(trim(attribute_value(element, "http-equiv")), "content-type")) {
    return std::nullopt;
  }
  const std::string_view content = attribute_value(element, "content");
  const auto name = charset_in_content(content);
  if (!name) return std::nullopt;
  return ascii_lower(content.substr(name->begin, name->end - name->begin));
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

class Scanner {
 public:
  Scanner(const html::Tree& tree, std::string_view source, HtmlMode mode)
      : tree_(tree), source_(source), mode_(mode) {}

  // The whole walk; the tree's depth is checked (mark_blocks) before anything recurses.
  Result<ScannedHtml> scan() {
    const Node& root = tree_.nodes.front();
    if (auto marked = mark_blocks(root); !marked) return std::unexpected(marked.error());
    language(root);
    walk(root);
    flush();
    return finish();
  }

 private:
  const Node& child(const Node& node, std::size_t i) const { return tree_.nodes[node.children[i]]; }

  // One iterative pass: refuses pages nested too deep and notes every element that holds a
  // block, so that an inline element around blocks is walked as a block itself.
  Result<void> mark_blocks(const Node& root) {
    std::vector<std::pair<const Node*, std::size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      if (next < node->children.size()) {
        const Node& element = child(*node, next++);
        if (element.kind != NodeKind::element) continue;
        if (stack.size() >= html::MAX_DEPTH) return html::too_deep();
        stack.emplace_back(&element, 0);
        continue;
      }
      const Node* done = node;
      stack.pop_back();
      if (stack.empty()) break;
      if (holds_block_.contains(done) || role(*done, false) == Role::block ||
          role(*done, false) == Role::kept_block) {
        holds_block_.insert(stack.back().first);
      }
    }
    return {};
  }

  Role role(const Node& element, bool known = true) const {
    const std::string_view name = element.name;
    if (element.html && listed(KEPT_BLOCK, name)) return Role::kept_block;
    if (listed(KEPT_INLINE, name) || !element.html) return Role::kept_inline;
    const bool no = not_translated(element);
    if (listed(VOID_INLINE, name)) return no ? Role::kept_inline : Role::void_inline;
    if (!listed(INLINE, name) || (known && holds_block_.contains(&element))) {
      return no ? Role::kept_block : Role::block;
    }
    return no ? Role::kept_inline : Role::inline_text;
  }

  void walk(const Node& node) {
    for (std::size_t index : node.children) {
      const Node& next = tree_.nodes[index];
      if (next.kind == NodeKind::text) {
        text(next);
      } else {
        element(next);
      }
    }
  }

  void text(const Node& node) {
    if (node.moved) broken_ = true;
    run_.push_back({PieceKind::text, node.span, node.text});
  }

  void element(const Node& node) {
    if (is_element(node, "meta")) {
      // XML takes the encoding from its declaration alone.
      if (!declared_ && mode_ == HtmlMode::html) declared_ = meta_encoding(node);
      if (auto value = encoding_value(node)) encoding_values_.push_back(*value);
    }
    if (is_element(node, "head") && node.open && !node.moved) head_end_ = node.open->end;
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
    // An empty element written as one tag (XHTML's `<a id="x"/>`) holds no words to move
    // with: it travels as a placeholder, and stays outside the line at either end.
    if (node.children.empty() && !node.close) {
      placeholder(node);
      return;
    }
    if (!node.open || node.moved) broken_ = true;
    const bool link = is_element(node, "a");
    run_.push_back({PieceKind::open, node.open.value_or(ByteSpan{}), {}, &node, link});
    walk(node);
    // An end tag left implied closes where the last piece ends.
    const std::size_t at = run_.back().span.end;
    run_.push_back({PieceKind::close, node.close.value_or(ByteSpan{at, at}), {}, &node, link});
  }

  // An element moved whole: from its start tag to its end tag, or its start tag alone when
  // it has no content.
  void placeholder(const Node& node) {
    if (!node.open || node.moved || (!node.close && !node.children.empty())) {
      broken_ = true;
      return;
    }
    run_.push_back(
        {PieceKind::placeholder, {node.open->begin, (node.close ? *node.close : *node.open).end}});
  }

  // Where a meta element's encoding name stands in the source: its charset value without
  // quotes and spaces, or the name in the value of a content type as written.
  std::optional<ByteSpan> encoding_value(const Node& node) const {
    if (!meta_encoding(node) || node.moved) return std::nullopt;
    const html::Attribute* charset = find_attribute(node, "charset");
    const html::Attribute* attribute =
        charset != nullptr ? charset : find_attribute(node, "content");
    if (attribute == nullptr || !attribute->raw) return std::nullopt;
    const ByteSpan span = *attribute->raw;
    const std::string_view raw = source_.substr(span.begin, span.end - span.begin);
    if (charset == nullptr) {
      const auto name = charset_in_content(raw);
      if (!name) return std::nullopt;
      return ByteSpan{span.begin + name->begin, span.begin + name->end};
    }
    const std::size_t begin = raw.find_first_not_of(" \t\n\r\f\"'");
    if (begin == std::string_view::npos) return std::nullopt;
    const std::size_t end = raw.find_last_not_of(" \t\n\r\f\"'") + 1;
    return ByteSpan{span.begin + begin, span.begin + end};
  }

  void attributes(const Node& node) {
    if (node.moved) return;
    // A description that is also a content type would change the page's encoding if its
    // content were translated.
    const bool description = is_element(node, "meta") &&
                             equals_ascii_ci(trim(attribute_value(node, "name")), "description") &&
                             find_attribute(node, "http-equiv") == nullptr;
    for (const auto& attribute : node.attributes) {
      if (listed(READABLE, attribute.name) || (description && attribute.name == "content")) {
        readable(attribute);
      }
    }
  }

  void readable(const html::Attribute& attribute) {
    const std::string text = collapsed(attribute.value);
    if (!attribute.raw || !attribute.complete || text.empty()) return;
    const ByteSpan span = *attribute.raw;
    Slot slot{SlotKind::attribute, span};
    const char quote = source_[span.begin];
    if ((quote == '"' || quote == '\'') && span.end - span.begin >= 2 &&
        source_[span.end - 1] == quote) {
      slot.span = {span.begin + 1, span.end - 1};
    } else {
      slot.quoted = false;
    }
    found_.push_back({std::move(slot), Segment{text}});
  }

  // The language of the page: every lang and xml:lang of its <html> tag is set to the
  // target, or one is added after the tag's name when it has neither.
  void language(const Node& root) {
    for (std::size_t i = 0; i < root.children.size(); ++i) {
      const Node& node = child(root, i);
      if (!is_element(node, "html")) continue;
      if (!node.open) return;
      bool found = false;
      for (const auto& attribute : node.attributes) {
        if (attribute.name != "lang" && attribute.name != "xml:lang") continue;
        if (!attribute.raw) continue;
        found = true;
        const ByteSpan span = *attribute.raw;
        const char quote = source_[span.begin];
        if ((quote == '"' || quote == '\'') && span.end - span.begin >= 2) {
          found_.push_back({Slot{SlotKind::language, {span.begin + 1, span.end - 1}}, {}});
        } else {
          Slot slot{SlotKind::language, span};
          slot.inserted = "\"";
          slot.after = "\"";
          found_.push_back({std::move(slot), {}});
        }
      }
      if (found) return;
      const std::string_view tag =
          source_.substr(node.open->begin, node.open->end - node.open->begin);
      const std::size_t name_end = tag.find_first_of(" \t\n\r\f/>");
      if (name_end == std::string_view::npos) return;
      const std::size_t at = node.open->begin + name_end;
      Slot slot{SlotKind::language, {at, at}};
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

  const html::Tree& tree_;
  std::string_view source_;
  HtmlMode mode_;
  std::optional<std::string> declared_;  // the first meta element's encoding
  std::vector<ByteSpan> encoding_values_;
  std::optional<std::size_t> head_end_;
  std::unordered_set<const Node*> holds_block_;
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
  // Pieces are dropped from both ends at once: a line of a million placeholders is common
  // enough in hostile pages.
  std::size_t first = 0;
  std::size_t last = pieces.size();
  while (first < last) {
    Piece& front = pieces[first];
    Piece& back = pieces[last - 1];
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
    if (empty(front)) {
      ++first;
    } else if (empty(back)) {
      --last;
    } else if (last - first >= 2 && front.kind == PieceKind::open &&
               back.kind == PieceKind::close && front.element == back.element &&
               back.span.end > back.span.begin) {
      ++first;
      --last;
    } else {
      break;
    }
  }
  pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(last), pieces.end());
  pieces.erase(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(first));
}

void Scanner::make_slot(const std::vector<Piece>& pieces) {
  Slot slot{SlotKind::text, {pieces.front().span.begin, pieces.back().span.end}};
  TagBuilder builder;
  std::string plain;
  std::unordered_map<const void*, std::size_t> opened;  // element, its tag's number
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
      case PieceKind::open: {
        const std::size_t id = builder.open({}, {});
        opened.emplace(piece.element, id);
        slot.tags.push_back(piece.span);
        slot.closes.emplace_back();
        if (piece.link) links.push_back(id);
        break;
      }
      case PieceKind::close:
        if (auto open = opened.find(piece.element); open != opened.end()) {
          builder.close(open->second);
          slot.closes[open->second - 1] = piece.span;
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
  std::size_t tag = 0;  // the line's first tag that may hold the next attribute (in order)
  for (auto& found : found_) {
    const ByteSpan span = found.slot.span;
    const bool nested = span.begin < frontier;
    if (nested) {
      if (!line || found.slot.kind != SlotKind::attribute || span.begin < inner) continue;
      const auto& tags = scanned.slots[*line].tags;
      while (tag < tags.size() && tags[tag].end < span.end) ++tag;
      if (tag == tags.size() || tags[tag].begin > span.begin) continue;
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
    tag = 0;
    line.reset();
    if (scanned.slots.back().kind == SlotKind::text) line = scanned.slots.size() - 1;
  }
  return scanned;
}

}  // namespace

Result<ScannedHtml> scan_html(std::string_view source, HtmlMode mode) {
  auto tree = mode == HtmlMode::xml ? html::read_xhtml_tree(source) : html::read_html_tree(source);
  if (!tree) return std::unexpected(tree.error());
  return Scanner(*tree, source, mode).scan();
}

}  // namespace quorvel

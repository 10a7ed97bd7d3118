// read_xhtml_tree: expat's events gathered into html_tree.h's shape. Each event's bytes are
// where expat says they are; attribute values are found in the raw start tag, which expat has
// already found well-formed.

// The library is built with DTD support (Debian's, and scripts/windows-deps.sh's); its header
// declares the bounds on entity expansion only when told so.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>
#include <fmt/core.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>

#include "translation/doc/html_tree.h"

namespace quorvel::html {
namespace {

constexpr std::string_view XHTML_NAMESPACE = "http://www.w3.org/1999/xhtml";
/// Between namespace, local name and prefix in the names expat reports: a character XML 1.0
/// cannot hold, so a name splits one way only.
constexpr char SEPARATOR = '\x01';
/// Entities are expanded in attribute values alone (references in text stay unread): this
/// keeps a page's own DTD from making them more than a few times the page's size.
constexpr float MAX_AMPLIFICATION = 4.0F;

struct QualifiedName {
  std::string_view space;  // the namespace; empty for none
  std::string_view local;
  std::string_view prefix;  // empty for none
};

// "namespace SEP local SEP prefix", "namespace SEP local" or "local".
QualifiedName split_name(std::string_view name) {
  const std::size_t first = name.find(SEPARATOR);
  if (first == std::string_view::npos) return {{}, name, {}};
  const std::string_view rest = name.substr(first + 1);
  const std::size_t second = rest.find(SEPARATOR);
  if (second == std::string_view::npos) return {name.substr(0, first), rest, {}};
  return {name.substr(0, first), rest.substr(0, second), rest.substr(second + 1)};
}

std::string written_name(const QualifiedName& name) {
  if (name.prefix.empty()) return std::string(name.local);
  return fmt::format("{}:{}", name.prefix, name.local);
}

// Whether a value as written holds a reference other than a character or one of XML's five:
// one to an entity that is not expanded here.
bool has_unread_reference(std::string_view raw) {
  constexpr std::string_view KNOWN[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#"};
  for (std::size_t at = raw.find('&'); at != std::string_view::npos; at = raw.find('&', at + 1)) {
    const std::string_view rest = raw.substr(at);
    if (std::none_of(std::begin(KNOWN), std::end(KNOWN),
                     [&](std::string_view known) { return rest.starts_with(known); })) {
      return true;
    }
  }
  return false;
}

struct Reader {
  XML_Parser parser = nullptr;
  std::string_view source;
  Tree tree;
  std::vector<std::size_t> open{0};  // the elements not yet closed, the document first
  std::optional<Error> refusal;      // why parsing was stopped on purpose
};

Reader& reader_of(void* user) {
  return *static_cast<Reader*>(user);
}

ByteSpan event_span(const Reader& reader) {
  const auto begin = static_cast<std::size_t>(XML_GetCurrentByteIndex(reader.parser));
  const auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(reader.parser));
  return {begin, begin + count};
}

// Stops the parse with `error`.
void refuse(Reader& reader, std::unexpected<Error> error) {
  reader.refusal = std::move(error.error());
  XML_StopParser(reader.parser, XML_FALSE);
}

// The new node's index, or none when the page has too many (the parse is then stopped).
std::optional<std::size_t> add_child(Reader& reader, Node node) {
  const std::size_t index = reader.tree.nodes.size();
  if (index > MAX_NODES) {
    refuse(reader, too_many_nodes());
    return std::nullopt;
  }
  reader.tree.nodes[reader.open.back()].children.push_back(index);
  reader.tree.nodes.push_back(std::move(node));
  return index;
}

void attributes(Node& element, std::string_view tag, const XML_Char** attributes) {
  const std::vector<RawAttribute> raw = raw_attributes(tag);
  for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
    Attribute attribute{written_name(split_name(attributes[i])), attributes[i + 1]};
    // Attributes a DTD adds by default are not in the tag.
    for (const auto& written : raw) {
      if (written.name != attribute.name) continue;
      const auto begin = static_cast<std::size_t>(written.quoted_value.data() - tag.data());
      attribute.raw = ByteSpan{element.open->begin + begin,
                               element.open->begin + begin + written.quoted_value.size()};
      attribute.complete = !has_unread_reference(written.quoted_value);
    }
    element.attributes.push_back(std::move(attribute));
  }
}

void on_start(void* user, const XML_Char* name, const XML_Char** atts) {
  Reader& reader = reader_of(user);
  if (reader.refusal) return;
  if (reader.open.size() >= MAX_DEPTH) return refuse(reader, too_deep());
  const QualifiedName qualified = split_name(name);
  Node element{NodeKind::element, std::string(qualified.local)};
  // A page that names no namespace is XHTML as its author meant it.
  element.html = qualified.space.empty() || qualified.space == XHTML_NAMESPACE;
  element.open = event_span(reader);
  attributes(element,
             reader.source.substr(element.open->begin, element.open->end - element.open->begin),
             atts);
  if (auto index = add_child(reader, std::move(element))) reader.open.push_back(*index);
}

void on_end(void* user, const XML_Char*) {
  Reader& reader = reader_of(user);
  // A stopped parse still ends the empty element whose start stopped it.
  if (reader.refusal) return;
  const ByteSpan tag = event_span(reader);
  // An empty-element tag (`<a/>`) ends with no bytes of its own.
  if (tag.end > tag.begin) reader.tree.nodes[reader.open.back()].close = tag;
  reader.open.pop_back();
}

// Character data, references and the marks of a CDATA section: bytes that follow the text
// just read extend it, anything between (a comment, an unread reference) starts another.
void extend_text(Reader& reader, std::string_view decoded) {
  if (reader.refusal) return;
  const ByteSpan span = event_span(reader);
  const auto& siblings = reader.tree.nodes[reader.open.back()].children;
  if (!siblings.empty()) {
    Node& last = reader.tree.nodes[siblings.back()];
    if (last.kind == NodeKind::text && last.span.end == span.begin) {
      last.span.end = span.end;
      last.text += decoded;
      return;
    }
  }
  Node text{NodeKind::text};
  text.span = span;
  text.text = decoded;
  add_child(reader, std::move(text));
}

void on_text(void* user, const XML_Char* text, int length) {
  extend_text(reader_of(user), std::string_view(text, static_cast<std::size_t>(length)));
}

void on_cdata_mark(void* user) {
  extend_text(reader_of(user), {});
}

void on_unread_entity(void*, const XML_Char*, int) {}

// Setting a default handler keeps expat from expanding the page's own entities in text:
// their references reach on_unread_entity instead.
void on_other(void*, const XML_Char*, int) {}

std::size_t line_of(std::string_view source, std::size_t at) {
  return static_cast<std::size_t>(std::count(source.begin(), source.begin() + at, '\n')) + 1;
}

Result<void> parse(Reader& reader) {
  XML_Parser parser = reader.parser;
  XML_SetUserData(parser, &reader);
  XML_SetReturnNSTriplet(parser, XML_TRUE);
  XML_SetElementHandler(parser, on_start, on_end);
  XML_SetCharacterDataHandler(parser, on_text);
  XML_SetCdataSectionHandler(parser, on_cdata_mark, on_cdata_mark);
  XML_SetSkippedEntityHandler(parser, on_unread_entity);
  XML_SetDefaultHandler(parser, on_other);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, MAX_AMPLIFICATION);
  const auto& source = reader.source;
  if (XML_Parse(parser, source.data(), static_cast<int>(source.size()), XML_TRUE) ==
      XML_STATUS_OK) {
    return {};
  }
  if (reader.refusal) return std::unexpected(*reader.refusal);
  if (XML_GetErrorCode(parser) == XML_ERROR_AMPLIFICATION_LIMIT_BREACH) {
    return fail(ErrorKind::limit,
                fmt::format("the page's entities expand to more than {} times its size",
                            MAX_AMPLIFICATION));
  }
  return fail(ErrorKind::format, fmt::format("the page is not well-formed XML: line {}: {}",
                                             XML_GetCurrentLineNumber(parser),
                                             XML_ErrorString(XML_GetErrorCode(parser))));
}

}  // namespace

Result<Tree> read_xhtml_tree(std::string_view source) {
  if (source.size() > static_cast<std::size_t>(INT_MAX)) {
    return fail(ErrorKind::limit, "the page is larger than 2 GiB");
  }
  // expat takes a zero byte or a UTF-16 byte order mark for UTF-16 whatever it is told; XML
  // in UTF-8 holds neither.
  std::size_t not_utf8 = source.find('\0');
  if (source.starts_with("\xFE\xFF") || source.starts_with("\xFF\xFE")) not_utf8 = 0;
  if (not_utf8 != std::string_view::npos) {
    return fail(ErrorKind::format,
                fmt::format("the page is not well-formed XML: line {}: not UTF-8 text",
                            line_of(source, not_utf8)));
  }
  // Told UTF-8, expat reads the bytes so whatever the page declares: the caller has
  // converted any other encoding already.
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
      XML_ParserCreateNS("UTF-8", SEPARATOR), XML_ParserFree);
  if (!parser) return fail(ErrorKind::io, "out of memory reading the page");
  Reader reader{parser.get(), source};
  reader.tree.nodes.push_back({NodeKind::document});
  if (auto parsed = parse(reader); !parsed) return std::unexpected(parsed.error());
  return std::move(reader.tree);
}

}  // namespace quorvel::html

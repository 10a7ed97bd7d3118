// The XLIFF reader: one pass of expat over the whole file, finding the units to translate,
// their sources as tagged text, and where targets and the target language go.

#include <fmt/core.h>

#include <algorithm>
#include <optional>

#include "translation/doc/icu_message.h"
#include "translation/doc/limits.h"
#include "translation/doc/package/xml.h"
#include "translation/doc/xliff.h"

namespace quorvel {
namespace {

std::string escaped(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_blank(std::string_view text) {
  for (char c : text) {
    if (!is_space(c)) return false;
  }
  return true;
}

// Inline elements that wrap translatable text; every other element inside a source is a
// placeholder standing for all its bytes (its content is code, or is not to be translated).
bool wraps_text(int version, std::string_view name, std::string_view tag) {
  if (version == 1) {
    if (name == "g") return true;
    return name == "mrk" && raw_attribute(tag, "mtype") != "protected";
  }
  if (name == "pc") return true;
  return name == "mrk" && raw_attribute(tag, "translate") != "no";
}

// The bytes written before a target placed at `at`, just after the source that starts at
// `source_begin`: the source's own indentation when it starts its line, else that of what
// follows the source on the next line; nothing when neither is on a line of its own.
std::string indentation(std::string_view xml, std::size_t source_begin, std::size_t at) {
  std::size_t line = source_begin;
  while (line > 0 && (xml[line - 1] == ' ' || xml[line - 1] == '\t')) --line;
  std::string_view indent;
  if (line > 0 && xml[line - 1] == '\n') {
    indent = xml.substr(line, source_begin - line);
  } else {
    std::size_t next = at;
    while (next < xml.size() && is_space(xml[next])) ++next;
    auto gap = xml.substr(at, next - at);
    auto feed = gap.rfind('\n');
    if (feed == std::string_view::npos) return {};
    indent = gap.substr(feed + 1);
  }
  bool crlf = xml.find("\r\n") != std::string_view::npos;
  return (crlf ? "\r\n" : "\n") + std::string(indent);
}

// The source of the unit being read, as tagged text.
struct SourceReader {
  TagBuilder tags;
  std::string plain;
  std::vector<std::size_t> open_pairs;  // tag numbers of the enclosing wrapping elements
  std::size_t opaque_begin = 0;         // start of the element read as one placeholder
  std::size_t opaque_depth = 0;         // elements open inside it, itself included
  bool made_tags = false;
};

struct PendingUnit {
  bool translatable = true;
  std::size_t source_begin = 0;
  std::optional<std::size_t> at;  // set once the source has ended
  std::optional<std::size_t> target_begin;
  std::size_t target_end = 0;  // set once the target has ended
  bool in_target = false;
  bool target_has_content = false;
  std::optional<SourceReader> source;    // while the source is being read
  std::optional<TaggedText> tagged;      // once it has been read
  std::vector<std::size_t> syntax_tags;  // its tags that are ICU MessageFormat syntax
};

struct Frame {
  std::string name;
  bool no_translate = false;
};

class Scanner final : public XmlHandler {
 public:
  explicit Scanner(XliffDocument& document) : document_(document) {}

  void start(std::string_view name, ByteSpan tag, bool self_closing) override;
  void end(std::string_view name, ByteSpan tag) override;
  void text(std::string_view decoded) override;

  /// What made the file unusable, found while reading it.
  std::optional<Error> error;

 private:
  void start_root(std::string_view name, std::string_view tag);
  void start_in_source(std::string_view name, ByteSpan tag, bool self_closing);
  void end_in_source(ByteSpan tag);
  void start_in_unit(std::string_view name, ByteSpan tag, bool self_closing);
  void end_unit();
  void add_segment(PendingUnit& unit);
  std::string_view bytes(ByteSpan span) const {
    return std::string_view(document_.xml).substr(span.begin, span.end - span.begin);
  }
  bool unit_element(std::string_view name) const {
    return name == (document_.version == 1 ? "trans-unit" : "segment");
  }

  XliffDocument& document_;
  std::vector<Frame> frames_;
  std::optional<PendingUnit> unit_;
  std::size_t unit_depth_ = 0;  // frames_.size() inside the unit element
};

void Scanner::start_root(std::string_view name, std::string_view tag) {
  if (name != "xliff") {
    error = Error{ErrorKind::format,
                  fmt::format("not an XLIFF file: the root element is <{}>, not <xliff>", name)};
    return;
  }
  auto version = raw_attribute(tag, "version");
  if (version.starts_with("1.")) document_.version = 1;
  if (version.starts_with("2.")) document_.version = 2;
  if (document_.version == 0) {
    error = Error{ErrorKind::format,
                  fmt::format("XLIFF version \"{}\" is not supported (1.x and 2.x are)", version)};
  }
}

void Scanner::start(std::string_view name, ByteSpan tag, bool self_closing) {
  if (error) return;
  auto raw = bytes(tag);
  if (frames_.empty()) start_root(name, raw);
  if (error) return;
  if (unit_ && unit_->source) {
    start_in_source(name, tag, self_closing);
    if (!self_closing) frames_.push_back({std::string(name), false});
    return;
  }
  bool no_translate =
      (!frames_.empty() && frames_.back().no_translate) || raw_attribute(raw, "translate") == "no";
  std::string_view language_attribute = document_.version == 1 ? "target-language" : "trgLang";
  if ((document_.version == 1 && name == "file") || (document_.version == 2 && frames_.empty())) {
    auto named = raw_attribute(raw, language_attribute);
    const auto attributes = raw_attributes(raw);
    const bool present = std::any_of(attributes.begin(), attributes.end(),
                                     [&](const auto& a) { return a.name == language_attribute; });
    // An empty one stays as it is: adding another would make the copy unreadable XML.
    if (!present) {
      document_.language_at.push_back(tag.end - (self_closing ? 2 : 1));
    } else if (document_.named_target.empty()) {
      document_.named_target = std::string(named);
    }
  }
  if (unit_ && unit_->in_target) unit_->target_has_content = true;
  if (unit_ && frames_.size() == unit_depth_) start_in_unit(name, tag, self_closing);
  if (!unit_ && unit_element(name) && !self_closing) {
    unit_.emplace();
    unit_->translatable = !no_translate;
    unit_depth_ = frames_.size() + 1;
  }
  if (!self_closing) frames_.push_back({std::string(name), no_translate});
}

void Scanner::start_in_unit(std::string_view name, ByteSpan tag, bool self_closing) {
  if (name == "source" && !unit_->at && !unit_->source) {
    unit_->source_begin = tag.begin;
    if (self_closing) {
      unit_->tagged.emplace();
      unit_->at = tag.end;
    } else {
      unit_->source.emplace();
    }
  } else if (name == "target" && !unit_->target_begin) {
    unit_->target_begin = tag.begin;
    unit_->in_target = !self_closing;
    if (self_closing) unit_->target_end = tag.end;
  }
}

void Scanner::start_in_source(std::string_view name, ByteSpan tag, bool self_closing) {
  auto& source = *unit_->source;
  if (source.opaque_depth > 0) {
    if (!self_closing) ++source.opaque_depth;
    return;
  }
  source.made_tags = true;
  auto raw = bytes(tag);
  if (self_closing) {
    source.tags.placeholder(raw);
  } else if (wraps_text(document_.version, name, raw)) {
    source.open_pairs.push_back(source.tags.open(raw, fmt::format("</{}>", name)));
  } else {
    source.opaque_begin = tag.begin;
    source.opaque_depth = 1;
  }
}

void Scanner::end_in_source(ByteSpan tag) {
  auto& source = *unit_->source;
  if (source.opaque_depth > 0) {
    if (--source.opaque_depth == 0) {
      source.tags.placeholder(bytes({source.opaque_begin, tag.end}));
    }
  } else if (!source.open_pairs.empty()) {
    source.tags.close(source.open_pairs.back());
    source.open_pairs.pop_back();
  }
}

void Scanner::end(std::string_view name, ByteSpan tag) {
  if (error || frames_.empty()) return;
  frames_.pop_back();
  if (!unit_) return;
  if (unit_->source) {
    if (frames_.size() > unit_depth_) return end_in_source(tag);
    auto& source = *unit_->source;
    bool lost_tags = false;
    TaggedText tagged = std::move(source.tags).finish(source.plain);
    lost_tags = source.made_tags && tagged.markup.empty();
    unit_->tagged =
        pin_message_syntax(std::move(tagged), source.plain, escaped, unit_->syntax_tags);
    if (lost_tags) unit_->translatable = false;  // inline codes would be lost
    unit_->source.reset();
    unit_->at = tag.end;
  } else if (frames_.size() == unit_depth_ && name == "seg-source" && unit_->at &&
             !unit_->target_begin) {
    unit_->at = tag.end;  // the target follows the segmented copy of the source
  } else if (unit_->in_target && frames_.size() == unit_depth_ && name == "target") {
    unit_->in_target = false;
    unit_->target_end = tag.end;
  }
  if (frames_.size() == unit_depth_ - 1) end_unit();
}

void Scanner::text(std::string_view decoded) {
  if (!unit_) return;
  if (unit_->source) {
    if (unit_->source->opaque_depth > 0) return;
    unit_->source->tags.text(decoded);
    unit_->source->plain += decoded;
  } else if (unit_->in_target && !is_blank(decoded)) {
    unit_->target_has_content = true;
  }
}

// Whitespace around the text stays outside the segment, so that a unit's line breaks
// (kept under xml:space="preserve") survive whatever the model does with its ends.
void Scanner::add_segment(PendingUnit& unit) {
  auto& text = unit.tagged->text;
  std::size_t begin = 0;
  while (begin < text.size() && is_space(text[begin])) ++begin;
  std::size_t end = text.size();
  while (end > begin && is_space(text[end - 1])) --end;
  xliff::Unit out;
  out.segment = document_.segments.size();
  out.prefix = text.substr(0, begin);
  out.suffix = text.substr(end);
  out.markup = std::move(unit.tagged->markup);
  out.syntax_tags = std::move(unit.syntax_tags);
  if (unit.target_begin) {
    out.at = *unit.target_begin;
    out.replaced = unit.target_end - *unit.target_begin;
  } else {
    out.at = *unit.at;
    out.indent = indentation(document_.xml, unit.source_begin, out.at);
  }
  const TagPolicy policy = out.markup.empty() ? TagPolicy::none : TagPolicy::required;
  document_.segments.push_back(Segment{text.substr(begin, end - begin), policy});
  document_.units.push_back(std::move(out));
}

void Scanner::end_unit() {
  auto unit = std::move(*unit_);
  unit_.reset();
  if (!unit.translatable || !unit.at || !unit.tagged) return;
  if (unit.target_begin && (unit.target_has_content || unit.target_end == 0)) return;
  const auto& tagged = *unit.tagged;
  if (is_blank(tagged.markup.empty() ? tagged.text : strip_inline_tags(tagged.text))) return;
  if (document_.segments.size() == MAX_DOCUMENT_SEGMENTS) {
    error = too_many_segments().error();
    return;
  }
  add_segment(unit);
}

}  // namespace

Result<XliffDocument> split_xliff(std::string xml) {
  XliffDocument document;
  document.xml = std::move(xml);
  Scanner scanner(document);
  auto parsed = parse_xml(document.xml, scanner);
  if (!parsed) return std::unexpected(parsed.error());
  if (scanner.error) return std::unexpected(*scanner.error);
  if (document.version == 0) return fail(ErrorKind::format, "not an XLIFF file: it is empty");
  if (document.segments.empty()) {
    return fail(ErrorKind::format,
                "nothing to translate: every unit has a target or is marked translate=\"no\"");
  }
  return document;
}

}  // namespace quorvel

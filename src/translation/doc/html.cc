#include "translation/doc/html.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/charsets.h"
#include "platform/text.h"
#include "translation/doc/html_scan.h"
#include "translation/doc/limits.h"
#include "translation/doc/text_encoding.h"
#include "translation/inline_tags.h"

namespace quorvel {
namespace {

using html::Slot;
using html::SlotKind;

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Where the encoding an XML declaration at the start of the page names ("<?xml
// version="1.0" encoding="..."?>") stands; the meta elements are read from the parser's tree.
std::optional<ByteSpan> xml_declared_encoding(std::string_view page) {
  std::string_view text = page;
  const std::size_t bom = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  text.remove_prefix(bom);
  // The declaration is the page's first tag, "<?xml" and a space up to the first ">", which
  // must close it as "?>"; anything else is not one (and HTML reads it as a comment).
  const std::size_t close = text.find('>');
  if (!text.starts_with("<?xml") || text.size() < 6 ||
      !std::isspace(static_cast<unsigned char>(text[5])) || close == std::string_view::npos ||
      text[close - 1] != '?') {
    return std::nullopt;
  }
  const std::string declaration = ascii_lower(text.substr(0, close - 1));
  std::size_t pos = declaration.find("encoding");
  if (pos == std::string::npos) return std::nullopt;
  pos = declaration.find_first_not_of(" \t\r\n", pos + 8);
  if (pos == std::string::npos || declaration[pos] != '=') return std::nullopt;
  pos = declaration.find_first_not_of(" \t\r\n", pos + 1);
  if (pos == std::string::npos || (declaration[pos] != '"' && declaration[pos] != '\'')) {
    return std::nullopt;
  }
  const std::size_t end = declaration.find(declaration[pos], pos + 1);
  if (end == std::string::npos) return std::nullopt;
  return ByteSpan{bom + pos + 1, bom + end};
}

// The page converted to UTF-8 says so: every encoding its meta elements and XML declaration
// name becomes UTF-8; a page that named none gets a meta element at the start of its head
// (browsers would read an undeclared page in their locale's encoding).
std::string declare_utf8(std::string text, const ScannedHtml& scanned) {
  std::vector<ByteSpan> values = scanned.encoding_values;
  if (auto xml = xml_declared_encoding(text)) values.push_back(*xml);
  if (values.empty()) {
    if (scanned.head_end) text.insert(*scanned.head_end, "<meta charset=\"utf-8\">");
    return text;
  }
  std::sort(values.begin(), values.end(),
            [](ByteSpan a, ByteSpan b) { return a.begin > b.begin; });
  for (const ByteSpan value : values) text.replace(value.begin, value.end - value.begin, "utf-8");
  return text;
}

// The page as UTF-8, from the encoding it declares (its byte order mark first, as browsers
// read it). A page that declares none, or UTF-8 while it is not, is recognised as text
// without a declaration is: saved in the editor's encoding while the template said UTF-8.
Result<DecodedText> page_text(std::string text, const std::optional<std::string>& declared) {
  const bool utf8 = is_valid_utf8(text);
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
      (!utf8 && (!declared || declared->empty() || is_utf8_label(*declared)))) {
    return decode_undeclared(std::move(text));
  }
  if (!declared || declared->empty() || is_ascii(text)) return DecodedText{std::move(text), {}};
  return decode_declared(std::move(text), *declared);
}

// The characters XML 1.0 allows in a document.
bool xml_char(char32_t c) {
  return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Escapes written text: what HTML (or XML) reads as markup, characters a pure-ASCII page in
// another encoding cannot hold as numeric references, and bytes that are not UTF-8 as U+FFFD.
struct Escaper {
  HtmlMode mode;
  bool ascii_only;

  void operator()(std::string& out, std::string_view text, bool attribute) const {
    std::size_t pos = 0;
    while (pos < text.size()) {
      auto c = next_char(text, pos);
      if (!c) {
        c = U'\uFFFD';
        ++pos;
      }
      if (*c == '&') {
        out += "&amp;";
      } else if (*c == '<') {
        out += "&lt;";
      } else if (*c == '>') {
        out += "&gt;";
      } else if (attribute && *c == '"') {
        out += "&quot;";
      } else if (attribute && *c == '\'') {
        out += "&#39;";
      } else if (*c == 0xA0) {
        out += mode == HtmlMode::html ? "&nbsp;" : "&#160;";
      } else if (mode == HtmlMode::xml && !xml_char(*c)) {
        continue;  // XML 1.0 cannot hold it: the page would no longer read
      } else if (ascii_only && *c >= 0x80) {
        out += fmt::format("&#{};", static_cast<std::uint32_t>(*c));
      } else {
        append_utf8(out, *c);
      }
    }
  }
};

class Renderer {
 public:
  Renderer(const HtmlDocument& document, const Translations& translations, std::string_view target)
      : document_(document),
        slots_(document.slots),
        translations_(translations),
        target_(target),
        escape_{document.mode, document.ascii_only} {}

  std::string render() {
    out_.reserve(document_.source.size() + document_.source.size() / 4);
    copy({0, document_.source.size()}, 0);
    return std::move(out_);
  }

 private:
  // Copies `span` of the source, writing the slots from `next` on that start inside it;
  // returns the first slot after them.
  std::size_t copy(ByteSpan span, std::size_t next) {
    std::size_t pos = span.begin;
    while (next < slots_.size() && slots_[next].span.begin < span.end) {
      const Slot& slot = slots_[next];
      if (slot.span.begin < pos) {
        ++next;
        continue;
      }
      out_.append(document_.source, pos, slot.span.begin - pos);
      next = write_slot(next);
      pos = slot.span.end;
    }
    out_.append(document_.source, pos, span.end - pos);
    return next;
  }

  const std::string* translation_of(const Slot& slot) const {
    const auto& translation = translations_[slot.segment];
    if (!translation || *translation == document_.segments[slot.segment].text) return nullptr;
    return &*translation;
  }

  std::size_t write_slot(std::size_t index) {
    const Slot& slot = slots_[index];
    std::size_t after = index + 1;
    while (after < slots_.size() && slots_[after].span.begin < slot.span.end) ++after;
    switch (slot.kind) {
      case SlotKind::language:
        if (target_.empty()) return copy(slot.span, index + 1);
        out_ += slot.inserted;
        escape_(out_, target_, true);
        out_ += slot.after;
        return after;
      case SlotKind::attribute: {
        const std::string* translation = translation_of(slot);
        if (translation == nullptr) return copy(slot.span, index + 1);
        if (!slot.quoted) out_ += '"';
        escape_(out_, *translation, true);
        if (!slot.quoted) out_ += '"';
        return after;
      }
      case SlotKind::text:
        break;
    }
    const std::string* translation = translation_of(slot);
    if (translation == nullptr) return copy(slot.span, index + 1);
    for (const auto& piece : parse_inline_tags(*translation)) {
      if (piece.kind == InlineKind::text || piece.id > slot.tags.size()) {
        escape_(out_, piece.text, false);
      } else {
        const ByteSpan tag =
            piece.kind == InlineKind::close ? slot.closes[piece.id - 1] : slot.tags[piece.id - 1];
        copy(tag, first_at(tag.begin, index + 1, after));
      }
    }
    return after;
  }

  // The first slot in [from, to) that starts at or after `pos`.
  std::size_t first_at(std::size_t pos, std::size_t from, std::size_t to) const {
    while (from < to && slots_[from].span.begin < pos) ++from;
    return from;
  }

  const HtmlDocument& document_;
  const std::vector<Slot>& slots_;
  const Translations& translations_;
  std::string_view target_;
  Escaper escape_;
  std::string out_;
};

// A page read, refused when it holds nothing to translate.
Result<HtmlDocument> with_text(Result<HtmlDocument> document) {
  if (document && document->segments.empty()) {
    return fail(ErrorKind::format, "no translatable text found");
  }
  return document;
}

}  // namespace

Result<HtmlDocument> split_html(std::string text, HtmlMode mode) {
  HtmlDocument document;
  // Parsed first: the page's meta elements say its encoding. The HTML parser reads bytes
  // that are not UTF-8 as replacement characters, so a page refused below is still parsed
  // safely; XML is read as UTF-8 alone, so a page in another encoding (which its XML
  // declaration names) is read as XML once converted.
  auto scanned = scan_html(text, mode);
  if (!scanned && (mode == HtmlMode::html || is_valid_utf8(text))) {
    return std::unexpected(scanned.error());
  }
  std::optional<std::string> declared;
  if (scanned) declared = std::move(scanned->declared_encoding);
  if (auto xml = xml_declared_encoding(text)) {
    declared = ascii_lower(std::string_view(text).substr(xml->begin, xml->end - xml->begin));
  }
  auto page = page_text(std::move(text), declared);
  if (!page) return std::unexpected(page.error());
  if (!page->read_as.empty()) {
    // Read again as the UTF-8 it now is, then once more declaring so.
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) page->text = declare_utf8(std::move(page->text), *scanned);
      scanned = scan_html(page->text, mode);
      if (!scanned) return std::unexpected(scanned.error());
    }
  } else if (!scanned) {
    return std::unexpected(scanned.error());
  } else if (declared && !declared->empty() && !is_utf8_label(*declared)) {
    document.ascii_only = true;  // its bytes read the same in UTF-8
  }
  document.source = std::move(page->text);
  document.read_as = std::move(page->read_as);
  document.mode = mode;
  document.slots = std::move(scanned->slots);
  document.segments = std::move(scanned->segments);
  return document;
}

Result<HtmlDocument> parse_html(const std::string& path) {
  auto text = read_file(path, MAX_HTML_FILE_BYTES);
  if (!text) return std::unexpected(text.error());
  const bool xhtml = ascii_lower(path).ends_with(".xhtml");
  if (xhtml || text->starts_with("<?xml")) {
    auto document = split_html(*text, HtmlMode::xml);
    // A page of another name is opened with the HTML parser whatever its first line says,
    // so one that starts as XML but is not well-formed is read as a browser reads it.
    if (document || xhtml) return with_text(std::move(document));
  }
  return with_text(split_html(std::move(*text), HtmlMode::html));
}

std::string render_html(const HtmlDocument& document, const Translations& translations,
                        std::string_view target) {
  return Renderer(document, translations, target).render();
}

Result<void> write_html(const HtmlDocument& document, const Translations& translations,
                        const std::string& output_path, std::string_view target) {
  return write_file_atomic(output_path, render_html(document, translations, target));
}

}  // namespace quorvel

/*
 * Loads the text for split_xliff and later splices translations back into it. Rendering does not
 * rebuild the XML: it walks the recorded offsets in ascending order, copies the original bytes
 * before each, then writes a target or a language attribute there. The offsets count bytes of
 * document.xml, so that string must not change between parsing and rendering.
 */
#include "translation/doc/xliff.h"

#include <fmt/core.h>

#include "platform/files.h"
#include "translation/doc/icu_message.h"
#include "translation/doc/limits.h"
#include "translation/doc/package/xml.h"

namespace quorvel {
namespace {

std::string_view trim_space(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// A translation as target content: its text escaped, each of its tags the source's markup.
// Only tags of the source are markup; anything else that reads as a tag is text.
std::string target_content(std::string_view translation, const xliff::Unit& unit) {
  std::string out;
  // The prefix was decoded while parsing, so it is escaped again; tag markup is already XML and
  // goes out as it is.
  append_escaped(out, unit.prefix);
  for (const auto& piece : parse_inline_tags(trim_space(translation))) {
    // Ids count from 1: with two markup entries, 1 and 2 are known, while 0 or 3 becomes escaped
    // text and never indexes the vector.
    bool known = piece.id >= 1 && piece.id <= unit.markup.size();
    if (piece.kind == InlineKind::text || !known || unit.markup.empty()) {
      append_escaped(out, piece.text);
    } else if (piece.kind == InlineKind::close) {
      out += unit.markup[piece.id - 1].close;
    } else {
      out += unit.markup[piece.id - 1].open;
    }
  }
  append_escaped(out, unit.suffix);
  return out;
}

std::string target_element(const XliffDocument& document, std::string_view translation,
                           const xliff::Unit& unit) {
  // 1.x: a machine's translation waits for a translator's review.
  std::string_view start =
      document.version == 1 ? "<target state=\"needs-review-translation\">" : "<target>";
  return unit.indent + std::string(start) + target_content(translation, unit) + "</target>";
}

std::string language_attribute(const XliffDocument& document, std::string_view target) {
  std::string out = document.version == 1 ? " target-language=\"" : " trgLang=\"";
  append_escaped(out, target);
  return out + "\"";
}

}  // namespace

Result<XliffDocument> parse_xliff(const std::string& path) {
  auto text = read_text_file(path, MAX_TEXT_FILE_BYTES);
  if (!text) return std::unexpected(text.error());
  return split_xliff(std::move(*text));
}

std::string render_xliff(const XliffDocument& document, const Translations& translations,
                         std::string_view target) {
  std::string_view xml = document.xml;
  std::string out;
  out.reserve(xml.size() + xml.size() / 2);
  // Offset up to which the input is copied or skipped; if it passed the next insertion point, the
  // subtraction in copy_to would wrap around.
  std::size_t copied = 0;
  auto copy_to = [&](std::size_t at) {
    out.append(xml.substr(copied, at - copied));
    copied = at;
  };
  auto language = document.language_at.begin();
  for (const auto& unit : document.units) {
    // Attributes due by this unit go out even when the unit itself is then skipped.
    for (; language != document.language_at.end() && *language <= unit.at; ++language) {
      copy_to(*language);
      out += language_attribute(document, target);
    }
    const auto& translation = translations[unit.segment];
    // A message whose ICU syntax came back in another order would not parse: kept untranslated.
    if (!translation || !keeps_message_syntax(*translation, unit.syntax_tags)) continue;
    copy_to(unit.at);
    out += target_element(document, *translation, unit);
    // Steps over the old empty target: one of 9 bytes moves the offset on by 9, so it does not
    // reappear after its replacement.
    copied += unit.replaced;
  }
  // Insertion points after the last unit, such as a later file element with nothing to translate.
  for (; language != document.language_at.end(); ++language) {
    copy_to(*language);
    out += language_attribute(document, target);
  }
  copy_to(xml.size());
  return out;
}

Result<std::string> write_xliff(const XliffDocument& document, const Translations& translations,
                                const std::string& output_path, std::string_view target) {
  auto written = write_file_atomic(output_path, render_xliff(document, translations, target));
  if (!written) return std::unexpected(written.error());
  // The comparison is exact, so a file naming de with de-DE requested gets the note.
  if (document.named_target.empty() || document.named_target == target) return std::string();
  return fmt::format("the file names {} as its target language, kept as it was",
                     document.named_target);
}

}  // namespace quorvel

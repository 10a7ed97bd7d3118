#pragma once
// One pass over a part whose slots are its text elements (SlotUnit::text_element in
// paragraphs.h) that finds its paragraphs: the text of each, which text elements carry it,
// and the byte spans a writer needs to put a translation back. Extraction and write-back both
// run it over the same bytes, so they agree element by element.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "translation/doc/package/vocabulary.h"
#include "translation/doc/package/xml.h"

namespace quorvel {

/// A text element: its start tag and end tag, or one self-closing tag (`end` empty).
struct TextElement {
  ByteSpan start;
  ByteSpan end;
  bool self_closing = false;
};

enum class RunTagKind {
  format,  // runs whose properties differ from the paragraph's own: their properties element
  link,    // a link around runs: its start tag; `formatting` is that of its text
  object,  // a field or a run without text between words: moved whole, as a placeholder
};

struct RunTag {
  RunTagKind kind = RunTagKind::format;
  ByteSpan markup;      // format: the properties element (empty: none); link: the start tag;
                        // object: every byte of it
  ByteSpan formatting;  // link only: the properties of its first run with text
};

struct TextElementParagraph {
  std::string text;  // the segment text; carries inline tags when `tags` is not empty
  /// Slot positions (one per text element of the part) of the elements the text came from,
  /// in order; the first is the carrier. Field results and other runs' elements are not
  /// among them.
  std::vector<std::size_t> text_slots;
  std::vector<TextElement> text_elements;  // the same elements
  std::vector<ByteSpan> breaks;            // break elements that became line feeds and tabs
  // Tagged paragraphs only:
  std::vector<RunTag> tags;       // tag n is tags[n - 1]
  std::vector<ByteSpan> content;  // the runs, links and fields rewritten as a whole
  ByteSpan formatting;            // the properties of text outside any tag
};

/// Reports each paragraph whose text is not blank (tags aside), in document order; a false
/// return stops the reports but not the parse. Returns the number of text elements of the
/// part.
using OnTextElementParagraph = std::function<bool(TextElementParagraph&& paragraph)>;
Result<std::size_t> scan_text_elements(std::string_view xml, const ParagraphVocabulary& vocabulary,
                                       const OnTextElementParagraph& on_paragraph);

}  // namespace quorvel

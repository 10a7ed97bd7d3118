#pragma once
// Paragraphs of the package formats (Word documents, slides, spreadsheet strings and
// comments, OpenDocument text): one reader that a vocabulary adapts to each XML dialect.
//
// A paragraph's text comes from pieces, each wrapped in the markup that formats it: a run
// with its properties around a text element (<a:r><a:rPr b="1"/><a:t>...</a:t></a:r>), or the
// spans and links around character data (<text:span text:style-name="T1">...</text:span>).
// When the pieces of a paragraph differ in their wrapping, or an element that is no text (a
// field, a note, a frame) sits between them, the text carries inline tags
// (translation/inline_tags.h): one pair per differently wrapped stretch, one placeholder per
// such element. Write-back builds the paragraph's content anew from the translation, each
// stretch in its wrapping, the elements moved whole; paragraphs inside those elements (a
// note's text) are paragraphs of their own and are rewritten in place first.
//
// Each paragraph element of a part is one slot, in the order the paragraphs start, unless the
// vocabulary makes its text elements the slots (SlotUnit::text_element, below).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "translation/doc/package/package.h"
#include "translation/doc/package/vocabulary.h"

namespace quorvel {

/// The slots (one per paragraph element, in start order) and segments of one part.
Result<std::vector<TextSlot>> extract_paragraphs(std::string_view xml,
                                                 const ParagraphVocabulary& vocabulary,
                                                 std::vector<Segment>& segments);

/// The part with every translated paragraph rebuilt; one whose translation is absent, or
/// equal to its text, keeps every byte. Fails with "xml: ..." or when the part no longer
/// holds what the slots were made from.
Result<std::string> rewrite_paragraphs(std::string_view xml, const ParagraphVocabulary& vocabulary,
                                       const std::vector<TextSlot>& slots,
                                       const std::vector<Segment>& segments,
                                       const Translations& translations);

/// The part reader of a vocabulary.
template <const ParagraphVocabulary& vocabulary>
struct ParagraphPart {
  static Result<std::vector<TextSlot>> extract(std::string_view xml,
                                               std::vector<Segment>& segments) {
    return extract_paragraphs(xml, vocabulary, segments);
  }
  static Result<std::string> rewrite(std::string_view xml, const std::vector<TextSlot>& slots,
                                     const std::vector<Segment>& segments,
                                     const Translations& translations) {
    return rewrite_paragraphs(xml, vocabulary, slots, segments, translations);
  }
  static constexpr PartReader reader{extract, rewrite};
};

}  // namespace quorvel

#pragma once
// Extraction and write-back of parts whose slots are their text elements (SlotUnit::
// text_element in paragraphs.h); extract_paragraphs and rewrite_paragraphs come here for them.

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "translation/doc/package/package.h"
#include "translation/doc/package/vocabulary.h"

namespace quorvel {

/// One slot per text element: the first of a paragraph with text is its carrier, the others
/// are cleared, the rest unchanged.
Result<std::vector<TextSlot>> extract_text_elements(std::string_view xml,
                                                    const ParagraphVocabulary& vocabulary,
                                                    std::vector<Segment>& segments);

/// A plain paragraph gets the whole translation in its carrier (line feeds and tabs as the
/// vocabulary's break elements) and its other text elements emptied; a tagged one gets new
/// runs, links and fields in the translation's order.
Result<std::string> rewrite_text_elements(std::string_view xml,
                                          const ParagraphVocabulary& vocabulary,
                                          const std::vector<TextSlot>& slots,
                                          const std::vector<Segment>& segments,
                                          const Translations& translations);

}  // namespace quorvel

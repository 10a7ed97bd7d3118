#pragma once
// The last rungs for a tagged segment whose answers lost their tags, as pure functions of
// the source and what the model answered: its text pieces translated one by one and put
// back between the original tags, or its plain text translated and the formatting put back
// where it can be placed without the model.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "translation/request.h"

namespace quorvel {

/// One stretch of text between tags that goes to the model.
struct TextPiece {
  std::size_t part = 0;  // index into parse_inline_tags() of the tagged text
  std::string text;      // trimmed
};

/// The stretches of `tagged` worth translating, in order. Stretches with nothing to
/// translate (only punctuation, numbers, spaces) stay out and keep their bytes.
std::vector<TextPiece> pieces_to_translate(std::string_view tagged);

/// `tagged` with each piece replaced by translations[i] (same order as `pieces`), the
/// spaces around the piece and every tag kept where they were.
std::string join_pieces(std::string_view tagged, std::span<const TextPiece> pieces,
                        std::span<const std::string> translations);

/// Translations of some trimmed texts, for finding a link's words in a whole translation.
using KnownTranslations = std::unordered_map<std::string, std::string>;

/// `translation` (of the segment's text without its tags) with the segment's tags placed
/// back: pairs that covered the whole text around the whole; a pair whose text (or its
/// known translation) occurs in the translation around that; placeholders where they stood
/// before or after the text, else after it. A link pair whose text is not found is appended
/// around its text, so neither the link nor its target is lost. Other pairs are dropped,
/// except that a segment whose tags may be stripped keeps them empty: its writer rebuilds
/// the elements only from an answer holding every tag, and an empty span shows nothing.
std::string place_formatting(const Segment& source, std::string_view translation,
                             const KnownTranslations& known);

}  // namespace quorvel

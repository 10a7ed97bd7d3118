#pragma once
// What the paragraph readers share when they put translations back into a part: byte edits
// spliced into the source, the pieces of an answer, and the start tag of rewritten text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "translation/doc/package/xml.h"
#include "translation/inline_tags.h"

namespace quorvel {

/// `span` of the source replaced by `bytes`.
struct Edit {
  ByteSpan span;
  std::string bytes;
};

/// The source with every edit made, in source order. An edit that starts inside one made
/// before it is dropped: it went with the content it was part of.
std::string apply_edits(std::string_view xml, std::vector<Edit> edits);

/// The error of a part that no longer holds what its slots were made from.
std::unexpected<Error> source_changed(std::string what);

/// `tag` (a start tag of element `name`) with its attributes as written, except xml:space,
/// then xml:space="preserve" so that leading and trailing spaces of the text survive.
std::string preserving(std::string_view tag, std::string_view name);

/// The pieces of a translation of `source`: its tags as the answer placed them, or, when the
/// answer lost them, its text alone followed by the placeholders (tag n when placeholder(n))
/// so that no element is lost. `stripped` holds the text the pieces may point into.
template <class IsPlaceholder>
std::vector<InlinePiece> answer_pieces(std::string_view source, std::string_view translation,
                                       std::size_t tags, IsPlaceholder placeholder,
                                       std::string& stripped) {
  if (tags == 0) return {{InlineKind::text, translation, 0}};
  if (keeps_inline_tags(source, translation)) return parse_inline_tags(translation);
  stripped = strip_inline_tags(translation);
  std::vector<InlinePiece> pieces{{InlineKind::text, stripped, 0}};
  for (std::size_t id = 1; id <= tags; ++id) {
    if (placeholder(id)) pieces.push_back({InlineKind::placeholder, {}, id});
  }
  return pieces;
}

}  // namespace quorvel

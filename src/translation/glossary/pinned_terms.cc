/*
 * Swaps glossary terms for numbered placeholder tags before translation and swaps them back
 * afterwards. pin_terms splits a segment into pieces, matches terms in the text pieces only, and
 * records for each placeholder what must replace it; restore_terms takes that same list and undoes
 * the swap in the answer. The two agree only through the placeholder numbers, which therefore must
 * not collide with the segment's own tags.
 */
#include "translation/glossary/pinned_terms.h"

#include <algorithm>
#include <unordered_map>

#include "translation/inline_tags.h"

namespace quorvel {

namespace {

std::size_t highest_tag(const std::vector<InlinePiece>& pieces) {
  std::size_t highest = 0;
  for (const auto& piece : pieces) highest = std::max(highest, piece.id);
  return highest;
}

// `text` with its terms replaced by placeholders numbered from `next_id`.
void pin_piece(std::string_view text, const Glossary& glossary, const TermMatcher& matcher,
               std::size_t& next_id, PinnedSegment& out) {
  std::size_t done = 0;
  for (const TermMatch& match : matcher.find(text)) {
    // Checked before the number is used. The text built so far is incomplete at this point, and
    // pin_terms discards it by restoring the original segment.
    if (next_id > MAX_INLINE_TAG_ID) {
      out.unpinnable = true;
      return;
    }
    // The index is into this glossary's terms, so the matcher must have been built from the same
    // list.
    const GlossaryTerm& term = glossary.terms[match.term];
    // Matches must arrive in ascending order without overlap, since the unsigned match.begin -
    // done would wrap otherwise.
    out.segment.text += text.substr(done, match.begin - done);
    out.segment.text += placeholder_tag(next_id);
    const std::string_view found = text.substr(match.begin, match.end - match.begin);
    out.terms.push_back({next_id++, term.keep() ? std::string(found) : term.target});
    done = match.end;
  }
  out.segment.text += text.substr(done);
}

}  // namespace

PinnedSegment pin_terms(const Segment& segment, const Glossary& glossary,
                        const TermMatcher& matcher) {
  PinnedSegment out{Segment{{}, segment.tags, segment.links}, {}, false};
  std::vector<InlinePiece> pieces;
  if (segment.tags == TagPolicy::none) {
    pieces.push_back({InlineKind::text, segment.text, 0});
  } else {
    pieces = parse_inline_tags(segment.text);
  }
  // With own tags 1 and 2, the first two matches become 3 and 4; plain text starts at 1.
  std::size_t next_id = highest_tag(pieces) + 1;
  for (const auto& piece : pieces) {
    if (piece.kind == InlineKind::text) {
      pin_piece(piece.text, glossary, matcher, next_id, out);
    } else {
      out.segment.text += piece.text;
    }
  }
  // Plain text that reads as tags would be taken for markup once tags are added.
  if (!out.terms.empty() && segment.tags == TagPolicy::none && has_inline_tags(segment.text)) {
    out.unpinnable = true;
  }
  if (out.terms.empty() || out.unpinnable) {
    // After a failed pinning the terms list may still hold entries, so callers have to look at
    // unpinnable and not only at the list.
    out.segment = segment;
    return out;
  }
  // Every tag must come back, so the format's own are never stripped for a term's sake.
  out.segment.tags = TagPolicy::required;
  out.segment.pinned = true;
  return out;
}

std::optional<std::string> restore_terms(std::string_view translation,
                                         const std::vector<PinnedTerm>& terms) {
  // Maps each placeholder number to its term and to how often the answer used it. Placeholders
  // with other numbers are the segment's own and are copied through.
  std::unordered_map<std::size_t, std::pair<const PinnedTerm*, std::size_t>> seen;
  for (const auto& term : terms) seen[term.id] = {&term, 0};
  std::string out;
  for (const auto& piece : parse_inline_tags(translation)) {
    auto it = piece.kind == InlineKind::placeholder ? seen.find(piece.id) : seen.end();
    if (it == seen.end()) {
      out += piece.text;
      continue;
    }
    ++it->second.second;
    out += it->second.first->text;
  }
  for (const auto& [id, term] : seen) {
    if (term.second != 1) return std::nullopt;
  }
  return out;
}

}  // namespace quorvel

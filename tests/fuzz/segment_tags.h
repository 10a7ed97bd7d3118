#pragma once
// The inline tags of a segment alone, in their order (or reversed): what a fuzz target puts
// into made-up answers so that they pass or fail the tag checks on purpose.

#include <string>

#include "translation/inline_tags.h"
#include "translation/request.h"

namespace quorvel::fuzz {

inline std::string tags_of(const Segment& segment, bool reversed = false) {
  std::string tags;
  if (segment.tags == TagPolicy::none) return tags;
  for (const auto& piece : parse_inline_tags(segment.text)) {
    if (piece.kind == InlineKind::text) continue;
    tags = reversed ? std::string(piece.text) + tags : tags + std::string(piece.text);
  }
  return tags;
}

}  // namespace quorvel::fuzz

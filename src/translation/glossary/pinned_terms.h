#pragma once
// Glossary terms pinned in segments: each matched term becomes a placeholder tag (the kind
// inline formatting uses, numbered after the segment's own tags), so the model cannot change
// it, and is put back as the glossary writes it once the answer holds each placeholder exactly
// once. A do-not-translate term gets back the very bytes the text had. Pure functions.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "translation/glossary/term_matcher.h"
#include "translation/request.h"

namespace quorvel {

struct PinnedTerm {
  std::size_t id = 0;  // the placeholder's number
  std::string text;    // what replaces it

  bool operator==(const PinnedTerm&) const = default;
};

struct PinnedSegment {
  Segment segment;  // as given when no term was found
  std::vector<PinnedTerm> terms;
  /// Terms were found but cannot travel as tags (plain text that itself reads as tags, or no
  /// tag numbers left): the segment must keep its original text.
  bool unpinnable = false;
};

PinnedSegment pin_terms(const Segment& segment, const Glossary& glossary,
                        const TermMatcher& matcher);

/// `translation` with each term's placeholder replaced; nothing unless it holds each
/// placeholder of `terms` exactly once.
std::optional<std::string> restore_terms(std::string_view translation,
                                         const std::vector<PinnedTerm>& terms);

}  // namespace quorvel

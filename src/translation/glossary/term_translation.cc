/*
 * Glossary terms are pinned in each segment, the pinned segments go through the pipeline in one
 * call, and the terms are then put back into the answers. The three lists run in parallel: index i
 * means the same segment in each.
 */
#include "translation/glossary/term_translation.h"

#include <vector>

#include "translation/glossary/pinned_terms.h"

namespace quorvel {

Translations translate_with_terms(Generator& generator, const TranslationRequest& request,
                                  std::span<const Segment> segments, Progress* progress,
                                  FallbackCounts* counts, TermCounts* terms) {
  FallbackCounts fallback;
  if (!request.glossary || request.glossary->terms.empty()) {
    auto translations = translate_segments(generator, request, segments, progress, &fallback);
    // `terms` is not written on this path, so the caller's own starting values stand.
    if (counts) *counts = fallback;
    return translations;
  }
  const TermMatcher matcher(request.glossary->terms);
  std::vector<PinnedSegment> pinned;
  std::vector<Segment> pinned_segments;
  pinned.reserve(segments.size());
  pinned_segments.reserve(segments.size());
  for (const auto& segment : segments) {
    pinned.push_back(pin_terms(segment, *request.glossary, matcher));
    // Only the segment is moved out; the entry in `pinned` keeps the terms and the flag that the
    // loop below needs.
    pinned_segments.push_back(std::move(pinned.back().segment));
  }
  Translations translations =
      translate_segments(generator, request, pinned_segments, progress, &fallback);
  TermCounts found;
  for (std::size_t i = 0; i < translations.size(); ++i) {
    auto& translation = translations[i];
    if (pinned[i].unpinnable) translation.reset();
    if (!translation || pinned[i].terms.empty()) continue;
    // The pipeline already insisted on every tag; a term lost here is kept out all the same.
    translation = restore_terms(*translation, pinned[i].terms);
    // Restoring can come back empty, so occurrences are counted only afterwards: a segment with
    // three terms adds three.
    if (translation) found.applied += pinned[i].terms.size();
  }
  found.fallback = fallback.with_terms;
  if (counts) *counts = fallback;
  if (terms) *terms = found;
  return translations;
}

}  // namespace quorvel

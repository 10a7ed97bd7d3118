#pragma once
// Translating segments under a glossary: terms pinned as placeholders, the segments
// translated by the pipeline (whose answer checks and fallback ladder then keep every term),
// and each term put back. A segment is never returned translated without its terms.

#include <cstddef>
#include <span>

#include "engine/generator.h"
#include "translation/pipeline.h"
#include "translation/progress.h"
#include "translation/request.h"

namespace quorvel {

struct TermCounts {
  std::size_t applied = 0;   // term occurrences written into translations
  std::size_t fallback = 0;  // segments with terms whose answers lost them: the ladder's work
};

/// translate_segments() with the request's glossary applied (exactly it when there is none).
Translations translate_with_terms(Generator& generator, const TranslationRequest& request,
                                  std::span<const Segment> segments, Progress* progress = nullptr,
                                  FallbackCounts* counts = nullptr, TermCounts* terms = nullptr);

}  // namespace quorvel

#pragma once
// The rungs after the retry for segments whose answers lost their tags: their text pieces
// between the tags, all in one batch; then, for those still without a translation, their
// plain text, all in one batch, with the formatting put back (translation/fallback.h).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/generator.h"
#include "translation/request.h"

namespace quorvel {

enum class Rung { in_pieces, without_formatting, kept };

struct Climbed {
  std::optional<std::string> translation;  // nothing when kept in the original
  Rung rung = Rung::kept;
};

/// One entry per segment, same order. Engine errors and rejected answers only send a
/// segment on to the next rung; once `control.stop` is requested the entries are void.
std::vector<Climbed> climb_ladder(Generator& generator, const TranslationRequest& request,
                                  std::span<const Segment* const> segments,
                                  const SamplingParams& params, const GenerationControl& control);

}  // namespace quorvel

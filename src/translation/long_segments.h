#pragma once
// Long paragraphs go to the model in pieces: small models drop or merge sentences of a long
// input, and a long paragraph with its answer may not fit the window. A segment over the piece
// budget is cut at sentence ends into pieces that are segments of their own, translated with
// the others, and joined back in order. A pair of tags across a cut is closed at the end of
// one piece and opened again at the start of the next, so that each piece is well-formed;
// the join takes those extra tags out again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "translation/request.h"

namespace quorvel {

/// About 1,000 tokens of English: short enough for a small model to keep every sentence.
inline constexpr std::size_t DEFAULT_PIECE_BYTES = 4000;
/// The window assumed for a generator that does not report its own: llama-server's default.
inline constexpr uint32_t ASSUMED_WINDOW_TOKENS = 4096;

/// The most bytes of source text in one piece, for sequences of `window` tokens (nothing:
/// not known): DEFAULT_PIECE_BYTES, or less where the prompt and its expected answer would
/// not fit the window.
std::size_t piece_budget(std::optional<uint32_t> window);

struct SegmentPieces {
  std::vector<Segment> pieces;     // in order; a segment within the budget is one piece
  std::vector<std::size_t> first;  // the first piece of segment i; one more entry at the end
  // Per piece: the spaces after it in the source, and the pairs opened again at its start
  // and closed early at its end (their numbers, outermost first).
  std::vector<std::string> joints;
  std::vector<std::vector<std::size_t>> reopened;
  std::vector<std::vector<std::size_t>> closed;
};

/// Whether any segment's text is over `budget` bytes.
bool has_long_segment(std::span<const Segment> segments, std::size_t budget);

/// The pieces of every segment, each at most `budget` bytes of the source (the tags opened
/// again aside), cut where a sentence starts, else between words, else between characters.
SegmentPieces split_long_segments(std::span<const Segment> segments, std::size_t budget);

/// One translation per segment from one per piece: the pieces' translations joined in order
/// with the source's spaces between them, a piece without one in its source text. A segment
/// none of whose pieces was translated has none.
Translations join_segment_pieces(const SegmentPieces& split, const Translations& translations);

}  // namespace quorvel

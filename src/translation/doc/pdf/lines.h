#pragma once
// Glyphs into lines: consecutive glyphs of the content stream that continue one another on
// the same baseline form a line; where the gap between two is wide enough, a word space is
// read there (most PDFs draw no space characters).

#include <cstddef>
#include <vector>

#include "translation/doc/pdf/model.h"

namespace quorvel::pdf {

struct Line {
  std::vector<std::size_t> glyphs;  // indexes into PageText::glyphs, left to right
  std::vector<bool> space_before;   // one per glyph: a word space is read before it
  Rect box;
  double baseline = 0;
  double size = 0;  // the largest glyph size
};

/// The page's lines, in content stream order. Glyphs without text, invisible ones and
/// white space characters only separate words.
std::vector<Line> find_lines(const PageText& page);

}  // namespace quorvel::pdf

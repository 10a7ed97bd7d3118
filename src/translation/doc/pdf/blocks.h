#pragma once
// Lines into blocks: a paragraph, a heading, a list item, a table cell or a caption is a run
// of lines that follow one another in the content stream, below one another at a steady
// distance, in the same size and overlapping sideways. Blocks keep the content stream's
// order, which is the reading order in the files that office programs and TeX write
// (column by column, headers and footers apart).

#include <cstddef>
#include <vector>

#include "translation/doc/pdf/lines.h"
#include "translation/doc/pdf/model.h"

namespace quorvel::pdf {

struct TextBlock {
  std::vector<Line> lines;
  Rect box;
  double size = 0;         // the size most of its text has
  double line_height = 0;  // the distance between its baselines; 0 with one line
  Align align = Align::left;
  bool upright = true;  // every glyph upright: only such blocks are set again
};

std::vector<TextBlock> find_blocks(const PageText& page, std::vector<Line> lines);

}  // namespace quorvel::pdf

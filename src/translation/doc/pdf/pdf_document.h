#pragma once
// A PDF as the reader leaves it for the writer: the file's bytes (the writer opens them
// again, so nothing of the library's state outlives the reading), and every block of text
// found, with where it stood and which of the page's text-showing operations drew it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "translation/doc/left_out.h"
#include "translation/doc/pdf/model.h"
#include "translation/request.h"

namespace quorvel {

namespace pdf {

struct PdfBlock {
  std::size_t page = 0;
  std::vector<std::size_t> shows;      // the page's text-showing operations that draw it
  std::optional<std::size_t> segment;  // absent: not sent (numbers, a page number, rotated)
  std::vector<Run> source;             // its text as read, for setting it again unchanged
  SetBlock set;                        // where and how it stood; runs and language unset
  FontStyle base;                      // the style of text outside tags
  std::vector<FontStyle> tag_styles;   // the style tag n stands for, at n - 1
};

}  // namespace pdf

struct PdfDocument {
  std::string bytes;
  std::size_t page_count = 0;
  std::vector<pdf::PdfBlock> blocks;  // page by page, in reading order
  std::vector<Segment> segments;
  LeftOut left_out;  // glyphs of fonts that do not say which characters they draw
};

}  // namespace quorvel

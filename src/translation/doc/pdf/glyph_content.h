#pragma once
// Content stream text for shaped glyphs: Tf and Tm to place a run, then TJ with the glyph
// ids as 2-byte codes, corrected against the widths the PDF gives them so that HarfBuzz's
// advances and offsets hold.

#include <string>
#include <string_view>
#include <vector>

#include "translation/doc/pdf/font_catalog.h"
#include "translation/doc/pdf/shaping.h"

namespace quorvel::pdf {

/// A number as content stream text: at most 3 decimals, no trailing zeros.
std::string pdf_number(double v);

struct GlyphRun {
  UsedFont* font = nullptr;
  std::vector<ShapedGlyph> glyphs;  // visual order
  std::string_view text;            // the whole text the clusters index
  std::size_t end = 0;              // end of the run's text (the clusters start before it)
  bool rtl = false;
};

/// The run's width in points at `size`, with `space_extra` points after each space.
double run_width(const GlyphRun& run, double size, double space_extra);

/// Appends operators drawing `run` with its left end at (x, baseline), narrowed to `squeeze`
/// of its width, and records each glyph's text in the font for its ToUnicode map.
void draw_run(std::string& out, GlyphRun& run, double size, double x, double baseline,
              double space_extra, double squeeze = 1);

}  // namespace quorvel::pdf

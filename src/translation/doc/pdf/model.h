#pragma once
// What the PDF reader finds on a page and what the layout and the writer work with. All
// geometry is in the page as it is shown: points, y growing upwards, the page's /Rotate
// applied (page_rotation.h); on a page without one, its default user space.

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::pdf {

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x0 <= x1, y0 <= y1
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};

/// How a font draws: read from its name and flags, used to choose tags and a target font.
struct FontStyle {
  bool bold = false;
  bool italic = false;
  bool monospace = false;
  bool serif = false;
};

struct FontInfo {
  std::string name;  // /BaseFont without a subset prefix ("ABCDEF+"), may be empty
  FontStyle style;
  bool embedded = false;
};

/// One shown character code.
struct Glyph {
  std::string text;      // its Unicode text in UTF-8: empty when it cannot be mapped
  Rect box;              // from the pen position to the advance, descent to ascent
  double baseline = 0;   // y of the pen (upright text) on the page
  double size = 0;       // the font size as it appears on the page, in points
  bool upright = true;   // drawn left to right without rotation or skew (others stay as they are)
  bool visible = true;   // text render mode other than 3 (invisible, as over a scan)
  std::size_t font = 0;  // index into PageText::fonts
  std::size_t show = 0;  // index of the text-showing operation that drew it
  std::string fill;      // the fill colour operators in force, as content stream text
                         // ("0 0 1 rg"); empty for the default black
};

/// The text of one page, in content stream order.
struct PageText {
  Rect box;  // the crop box (the media box when there is none)
  std::vector<FontInfo> fonts;
  std::vector<Glyph> glyphs;
  std::size_t show_count = 0;   // text-showing operations seen (Tj, TJ, ', ")
  std::size_t image_count = 0;  // images drawn (to tell a scanned page)
  // Visible glyphs of composite fonts that map them to no character (no ToUnicode, no
  // Unicode encoding), and those fonts' names: text that cannot be read.
  std::size_t unreadable = 0;
  std::vector<std::string> unreadable_fonts;
};

enum class Align { left, centre, right, justify };

/// A run of a block's text in one style, in logical order.
struct Run {
  std::string text;
  FontStyle style;
};

/// A translated block to set on its page.
struct SetBlock {
  std::vector<Run> runs;   // the translation, with the formatting its tags carried
  Rect box;                // where the source text stood
  double size = 0;         // the source's font size
  double line_height = 0;  // the source's baseline distance (0: one line, use 1.2 × size)
  std::string fill;        // as Glyph::fill
  Align align = Align::left;
  std::string language;  // the target language tag, for the font and line breaking
  FontInfo source_font;  // the block's main source font (a hint for the family)
};

}  // namespace quorvel::pdf

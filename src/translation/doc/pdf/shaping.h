#pragma once
// One font file opened for shaping with HarfBuzz, and the shaping of a run of text with it.
// A ShapingFont is used by one thread at a time.

#include <hb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace quorvel::pdf {

/// What a PDF font descriptor says about a font, in font units unless noted.
struct FontMetrics {
  int units_per_em = 1000;
  int ascent = 800, descent = -200, cap_height = 700;
  int bbox[4] = {0, -200, 1000, 800};
  double italic_angle = 0;  // degrees, counter-clockwise
  bool fixed_pitch = false;
  bool glyf_outlines = true;    // TrueType outlines (else CFF)
  std::string postscript_name;  // without spaces
};

class ShapingFont {
 public:
  /// Opens face `index` of the font file at `path`.
  static Result<std::unique_ptr<ShapingFont>> open(const std::string& path, int index);
  ~ShapingFont();
  ShapingFont(const ShapingFont&) = delete;
  ShapingFont& operator=(const ShapingFont&) = delete;

  bool covers(char32_t c) const;
  /// The advance the font's hmtx table gives `glyph`, the width a PDF viewer uses.
  int advance_of(std::uint32_t glyph) const;
  /// How far the ink of `glyph` reaches above and below the baseline (font units, below as a
  /// positive number; 0 and 0 for a glyph without ink).
  std::pair<int, int> ink_of(std::uint32_t glyph) const;
  const FontMetrics& metrics() const { return metrics_; }
  hb_face_t* face() const { return face_; }
  hb_font_t* font() const { return font_; }

 private:
  ShapingFont(hb_face_t* face, hb_font_t* font);
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  FontMetrics metrics_;
};

struct ShapedGlyph {
  std::uint32_t glyph = 0;
  std::int32_t advance = 0, x_offset = 0, y_offset = 0;  // font units
  std::uint32_t cluster = 0;  // byte offset in the text of the run's first character
};

/// Shapes `text[begin, end)` (with the rest as context) in the given direction and language.
/// The glyphs come in visual order, left to right.
std::vector<ShapedGlyph> shape(const ShapingFont& font, std::string_view text, std::size_t begin,
                               std::size_t end, bool rtl, std::string_view language);

}  // namespace quorvel::pdf

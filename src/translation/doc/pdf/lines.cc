#include "translation/doc/pdf/lines.h"

#include <algorithm>

namespace quorvel::pdf {
namespace {

// A gap wider than this share of the font size reads as a word space: letters are set
// closer, word spaces wider (a quarter to a third of the size in most fonts).
constexpr double WORD_GAP = 0.18;
// A glyph further right than this many sizes belongs to something else (a table cell, the
// other column), even on the same baseline.
constexpr double FAR_GAP = 2.5;

bool is_space_text(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }) ||
         text == "\xC2\xA0";
}

Rect united(const Rect& a, const Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Whether `glyph` goes on after the last glyph of `line`: forward along the same baseline
// (a superscript overlaps the line's height, so it stays), close enough to be the same text.
bool continues(const Line& line, const Glyph& last, const Glyph& glyph) {
  const double size = std::max(last.size, glyph.size);
  const double overlap = std::min(line.box.y1, glyph.box.y1) - std::max(line.box.y0, glyph.box.y0);
  const double shorter = std::min(line.box.height(), glyph.box.height());
  if (shorter <= 0 || overlap < 0.5 * shorter) return false;
  const double gap = glyph.box.x0 - last.box.x1;
  return gap > -0.3 * size && gap < FAR_GAP * size;
}

}  // namespace

std::vector<Line> find_lines(const PageText& page) {
  std::vector<Line> lines;
  const Glyph* last = nullptr;
  bool pending_space = false;
  for (std::size_t i = 0; i < page.glyphs.size(); ++i) {
    const Glyph& glyph = page.glyphs[i];
    if (!glyph.visible || glyph.text.empty() || glyph.size <= 0) continue;
    if (is_space_text(glyph.text)) {
      pending_space = true;
      continue;
    }
    if (last == nullptr || !continues(lines.back(), *last, glyph)) {
      lines.push_back({{i}, {false}, glyph.box, glyph.baseline, glyph.size});
    } else {
      Line& line = lines.back();
      const double gap = glyph.box.x0 - last->box.x1;
      line.glyphs.push_back(i);
      line.space_before.push_back(pending_space ||
                                  gap > WORD_GAP * std::max(last->size, glyph.size));
      line.box = united(line.box, glyph.box);
      // The line stands on the baseline of its largest text, not on a raised mark's.
      if (glyph.size > line.size) line.baseline = glyph.baseline;
      line.size = std::max(line.size, glyph.size);
    }
    last = &glyph;
    pending_space = false;
  }
  return lines;
}

}  // namespace quorvel::pdf

#include "translation/doc/pdf/glyph_content.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/text.h"
#include "translation/doc/pdf/font_embedding.h"

namespace quorvel::pdf {
namespace {

bool is_space_at(const GlyphRun& run, const ShapedGlyph& g) {
  return g.cluster < run.text.size() && run.text[g.cluster] == ' ';
}

// The end of the cluster of glyphs [first, last): HarfBuzz keeps clusters monotonic, so the
// next cluster's start is that of the glyph after them (before them, right to left).
std::size_t cluster_end(const GlyphRun& run, std::size_t first, std::size_t last) {
  if (run.rtl) return first > 0 ? run.glyphs[first - 1].cluster : run.end;
  return last < run.glyphs.size() ? run.glyphs[last].cluster : run.end;
}

// Extraction tools read a right-to-left line in drawing order and reverse it, characters
// of a ligature included: its text is stored reversed so that it comes out in order.
std::string drawn_order(std::string_view text, bool rtl) {
  if (!rtl) return std::string(text);
  std::u32string chars;
  for_each_char(text, [&](char32_t c) { chars.insert(chars.begin(), c); });
  std::string out;
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

std::string utf16_hex(std::string_view utf8) {
  std::string out;
  char unit[8];
  for_each_char(utf8, [&](char32_t c) {
    if (c > 0xFFFF) {
      std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(0xD7C0 + (c >> 10)));
      out += unit;
      c = 0xDC00 | (c & 0x3FF);
    }
    std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(c));
    out += unit;
  });
  return out;
}

struct Pen {
  const ShapingFont& font;
  double size;
  double space_extra;
};

void draw_glyph(std::string& out, const GlyphRun& run, const ShapedGlyph& g, const Pen& pen) {
  double per_unit = 1000.0 / pen.font.metrics().units_per_em;  // font units to text space ‰
  double offset = g.x_offset * per_unit;
  double advance = g.advance * per_unit;
  if (is_space_at(run, g)) advance += pen.space_extra * 1000 / pen.size;
  if (offset != 0) out += pdf_number(-offset) + " ";
  char code[8];
  std::snprintf(code, sizeof code, "<%04X>", g.glyph & 0xFFFF);
  if (g.y_offset != 0) {
    // A raised or lowered glyph (a mark) is shown alone with its rise.
    out += "] TJ " + pdf_number(g.y_offset * pen.size / pen.font.metrics().units_per_em) + " Ts [" +
           code + "] TJ 0 Ts [";
  } else {
    out += code;
  }
  double correction = offset + pdf_width(pen.font, g.glyph) - advance;
  if (std::abs(correction) >= 0.0005) out += " " + pdf_number(correction) + " ";
}

// A cluster of one glyph maps to its text through the ToUnicode CMap, unless the glyph
// already maps to another text. Any other cluster (a conjunct, a split vowel, a glyph
// shared with another text) carries its text as ActualText around its glyphs.
void draw_cluster(std::string& out, GlyphRun& run, std::size_t first, std::size_t last,
                  const Pen& pen) {
  std::uint32_t cluster = run.glyphs[first].cluster;
  std::string text =
      drawn_order(run.text.substr(cluster, cluster_end(run, first, last) - cluster), run.rtl);
  auto& map = run.font->to_unicode;
  bool mapped = false;
  if (last - first == 1) {
    auto [it, added] = map.emplace(run.glyphs[first].glyph, text);
    if (!added && it->second.empty()) it->second = text;
    mapped = it->second == text;
  }
  if (mapped) {
    draw_glyph(out, run, run.glyphs[first], pen);
    return;
  }
  out += "] TJ /Span << /ActualText <FEFF" + utf16_hex(text) + "> >> BDC [";
  for (std::size_t i = first; i < last; ++i) {
    map.emplace(run.glyphs[i].glyph, std::string());
    draw_glyph(out, run, run.glyphs[i], pen);
  }
  out += "] TJ EMC [";
}

}  // namespace

std::string pdf_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", std::abs(v) < 0.0005 ? 0.0 : v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

double run_width(const GlyphRun& run, double size, double space_extra) {
  double units = 0;
  double extra = 0;
  for (const auto& g : run.glyphs) {
    units += g.advance;
    if (is_space_at(run, g)) extra += space_extra;
  }
  return units * size / run.font->shaper->metrics().units_per_em + extra;
}

void draw_run(std::string& out, GlyphRun& run, double size, double x, double baseline,
              double space_extra, double squeeze) {
  Pen pen{*run.font->shaper, size, space_extra};
  out += "/" + run.font->resource + " " + pdf_number(size) + " Tf " + pdf_number(squeeze) +
         " 0 0 1 " + pdf_number(x) + " " + pdf_number(baseline) + " Tm [";
  for (std::size_t first = 0; first < run.glyphs.size();) {
    std::size_t last = first + 1;
    while (last < run.glyphs.size() && run.glyphs[last].cluster == run.glyphs[first].cluster) {
      ++last;
    }
    draw_cluster(out, run, first, last, pen);
    first = last;
  }
  out += "] TJ\n";
}

}  // namespace quorvel::pdf

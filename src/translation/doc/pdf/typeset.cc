#include "translation/doc/pdf/typeset.h"

#include <algorithm>

#include "platform/text.h"
#include "platform/text_layout.h"
#include "translation/doc/pdf/font_catalog.h"
#include "translation/doc/pdf/font_embedding.h"
#include "translation/doc/pdf/glyph_content.h"
#include "translation/doc/pdf/line_fitting.h"
#include "translation/doc/pdf/text_items.h"

namespace quorvel::pdf {

namespace {

bool is_space_byte(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Where the white space at the end of text[begin, end) starts.
std::size_t trim_end_of(std::string_view text, std::size_t begin, std::size_t end) {
  while (end > begin && is_space_byte(text[end - 1])) --end;
  return end;
}

// Shapes text[begin, end) alone once per font, direction and text: words repeat.
Measure measure(FontSet::State& state, const ItemizedText& block, const TextItem& item,
                std::size_t begin, std::size_t end, std::string_view language) {
  std::string key = std::to_string(item.font) + (item.rtl ? "r" : "l");
  key.append(block.text, begin, end - begin);
  if (auto it = state.measures.find(key); it != state.measures.end()) return it->second;
  std::string_view piece(block.text.data() + begin, end - begin);
  std::size_t trimmed = trim_end_of(piece, 0, piece.size());
  Measure m;
  const ShapingFont& font = *state.fonts[item.font]->shaper;
  for (const auto& g : shape(font, piece, 0, piece.size(), item.rtl, language)) {
    m.width += g.advance;
    if (g.cluster >= trimmed) m.trailing += g.advance;
    auto [top, bottom] = font.ink_of(g.glyph);
    m.top = std::max(m.top, top + g.y_offset);
    m.bottom = std::max(m.bottom, bottom - g.y_offset);
  }
  state.measures.emplace(std::move(key), m);
  return m;
}

struct Measured {
  std::vector<Piece> pieces;
  std::vector<std::size_t> starts;  // byte where each piece starts, then the text's end
  double top = 0, bottom = 0;       // the ink's reach above and below the baseline, in ems
};

// Where a line may start: where the language allows, or, as the last resort for a text that
// fits no other way, before any character but a combining one.
std::vector<LineBreak> break_points(const std::string& text, std::string_view language,
                                    bool anywhere) {
  std::vector<LineBreak> breaks = line_breaks(text, language);
  if (!anywhere) return breaks;
  std::vector<LineBreak> out;
  std::size_t next = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t at = pos;
    auto c = next_char(text, pos);
    if (!c) break;
    while (next < breaks.size() && breaks[next].pos < at) ++next;
    bool forced = next < breaks.size() && breaks[next].pos == at && breaks[next].forced;
    if (at > 0 && (forced || script_of(*c) != Script::inherited)) out.push_back({at, forced});
  }
  out.push_back({text.size(), false});
  return out;
}

Measured measure_pieces(FontSet::State& state, const ItemizedText& block, std::string_view language,
                        bool anywhere = false) {
  Measured out;
  std::size_t begin = 0, item = 0;
  for (const LineBreak& brk : break_points(block.text, language, anywhere)) {
    Piece piece;
    piece.forced_after = brk.forced;
    for (std::size_t at = begin; at < brk.pos;) {
      while (block.items[item].end <= at) ++item;
      const TextItem& it = block.items[item];
      std::size_t end = std::min(brk.pos, it.end);
      Measure m = measure(state, block, it, at, end, language);
      double em = state.fonts[it.font]->shaper->metrics().units_per_em;
      piece.width += m.width / em;
      piece.trailing = end == brk.pos ? m.trailing / em : 0;
      out.top = std::max(out.top, m.top / em);
      out.bottom = std::max(out.bottom, m.bottom / em);
      at = end;
    }
    out.pieces.push_back(piece);
    out.starts.push_back(begin);
    begin = brk.pos;
  }
  out.starts.push_back(block.text.size());
  return out;
}

// The line's glyph runs in the order they are drawn from left to right.
std::vector<GlyphRun> shape_line(FontSet::State& state, const ItemizedText& block,
                                 std::size_t begin, std::size_t end, std::string_view language) {
  std::vector<GlyphRun> runs;
  std::string_view line(block.text.data() + begin, end - begin);
  for (const BidiRun& bidi : visual_runs(line, block.rtl)) {
    std::vector<GlyphRun> pieces;
    for (const TextItem& item : block.items) {
      std::size_t b = std::max(item.begin, begin + bidi.begin);
      std::size_t e = std::min(item.end, begin + bidi.end);
      if (b >= e) continue;
      UsedFont* font = state.fonts[item.font].get();
      pieces.push_back({font, shape(*font->shaper, block.text, b, e, bidi.rtl, language),
                        block.text, e, bidi.rtl});
    }
    if (bidi.rtl) std::reverse(pieces.begin(), pieces.end());
    for (auto& p : pieces) runs.push_back(std::move(p));
  }
  return runs;
}

std::size_t count_spaces(const std::vector<GlyphRun>& runs) {
  std::size_t n = 0;
  for (const auto& run : runs) {
    for (const auto& g : run.glyphs) n += g.cluster < run.text.size() && run.text[g.cluster] == ' ';
  }
  return n;
}

struct LinePlace {
  double x = 0;      // left end
  double extra = 0;  // points added after each space (justified)
};

LinePlace place_line(const std::vector<GlyphRun>& runs, const SetBlock& block, Align align,
                     double size, bool last_line) {
  double width = 0;
  for (const auto& run : runs) width += run_width(run, size, 0);
  double room = block.box.width() - width;
  switch (align) {
    case Align::centre:
      return {block.box.x0 + room / 2, 0};
    case Align::right:
      return {block.box.x1 - width, 0};
    case Align::justify: {
      std::size_t spaces = count_spaces(runs);
      if (last_line || spaces == 0 || room <= 0) return {block.box.x0, 0};
      return {block.box.x0, room / static_cast<double>(spaces)};
    }
    case Align::left:
      break;
  }
  return {block.box.x0, 0};
}

// Right-to-left text set flush left in the source stands flush right in the translation:
// alignment follows the reading direction.
Align effective_align(Align align, bool rtl) {
  if (!rtl) return align;
  return align == Align::left ? Align::right : align == Align::right ? Align::left : align;
}

// The box to fit the block in. The first baseline stands where the main font's ascent puts it
// (held to what text needs, whatever the font's tables say), lower when the ink of any font
// that sets part of the block (a fallback font may reach higher) would rise above the box;
// the last line's ink must end above the box's bottom.
FitBox fit_box(const FontSet::State& state, const ItemizedText& text, const Measured& measured,
               const SetBlock& block) {
  const FontMetrics& m = state.fonts[text.items.front().font]->shaper->metrics();
  const double ascent = std::clamp(static_cast<double>(m.ascent) / m.units_per_em, 0.7, 0.95);
  return {block.box.width(),
          block.box.height(),
          block.size,
          block.line_height,
          std::max(ascent, measured.top),
          measured.bottom};
}

std::string draw_lines(FontSet::State& state, const ItemizedText& text, const Measured& measured,
                       const Fit& fit, const SetBlock& block, double ascent) {
  std::string out = "q " + (block.fill.empty() ? std::string("0 g") : block.fill) +
                    "\nBT 0 Tc 0 Tw 100 Tz 0 Tr 0 Ts\n";
  Align align = effective_align(block.align, text.rtl);
  double baseline = block.box.y1 - ascent * fit.size;
  for (const LineSpan& span : fit.lines) {
    std::size_t begin = measured.starts[span.first];
    std::size_t end = trim_end_of(text.text, begin, measured.starts[span.last]);
    if (end > begin) {
      std::vector<GlyphRun> runs = shape_line(state, text, begin, end, block.language);
      LinePlace place = place_line(runs, block, align, fit.size, span.forced_end);
      // The line shaped whole may come out a little wider than its pieces measured alone
      // (kerning across them): it is narrowed to its box rather than run past it.
      double width = 0;
      for (const auto& run : runs) width += run_width(run, fit.size, place.extra);
      double squeeze = 1;
      if (width > block.box.width() + 0.01 && width > 0) {
        squeeze = block.box.width() / width;
        place.x = block.box.x0;
      }
      double x = place.x;
      for (auto& run : runs) {
        draw_run(out, run, fit.size, x, baseline, place.extra, squeeze);
        x += run_width(run, fit.size, place.extra) * squeeze;
      }
    }
    baseline -= fit.line_height;
  }
  return out + "ET Q\n";
}

}  // namespace

Result<SetOutcome> typeset_block(const SetBlock& block, FontSet& fonts) {
  FontSet::State& state = fonts.state();
  auto text = itemize(block, state);
  if (!text) return std::unexpected(text.error());
  if (text->items.empty() || is_blank(text->text)) return SetOutcome{};
  Measured measured = measure_pieces(state, *text, block.language);
  const FitBox box = fit_box(state, *text, measured, block);
  Fit fit = fit_lines(measured.pieces, box);
  if (fit.overflows) {
    // Nothing is drawn outside the box: a long unbreakable token or too much text is broken
    // at any character and set smaller than the usual floor.
    measured = measure_pieces(state, *text, block.language, true);
    fit = fit_lines(measured.pieces, box, LAST_RESORT_SHRINK);
  }
  return SetOutcome{draw_lines(state, *text, measured, fit, block, box.ascent), fit.shrunk,
                    fit.overflows};
}

}  // namespace quorvel::pdf

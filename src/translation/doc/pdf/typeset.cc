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

FontSet::FontSet() : state_(std::make_unique<State>()) {}
FontSet::~FontSet() = default;

Result<std::map<std::string, QPDFObjectHandle>> FontSet::embed(QPDF& pdf) {
  std::map<std::string, QPDFObjectHandle> out;
  try {
    for (const auto& font : state_->fonts) {
      if (font->to_unicode.empty()) continue;
      auto dict = embed_font(pdf, *font);
      if (!dict) return std::unexpected(dict.error());
      out.emplace(font->resource, *dict);
    }
  } catch (const std::exception& e) {
    return fail(ErrorKind::format, "cannot embed the fonts of the translation", e.what());
  }
  return out;
}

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
Measure measure(FontSet::State& state, const BlockText& block, const TextItem& item,
                std::size_t begin, std::size_t end, std::string_view language) {
  std::string key = std::to_string(item.font) + (item.rtl ? "r" : "l");
  key.append(block.text, begin, end - begin);
  if (auto it = state.measures.find(key); it != state.measures.end()) return it->second;
  std::string_view piece(block.text.data() + begin, end - begin);
  std::size_t trimmed = trim_end_of(piece, 0, piece.size());
  Measure m;
  for (const auto& g :
       shape(*state.fonts[item.font]->shaper, piece, 0, piece.size(), item.rtl, language)) {
    m.width += g.advance;
    if (g.cluster >= trimmed) m.trailing += g.advance;
  }
  state.measures.emplace(std::move(key), m);
  return m;
}

struct Measured {
  std::vector<Piece> pieces;
  std::vector<std::size_t> starts;  // byte where each piece starts, then the text's end
};

Measured measure_pieces(FontSet::State& state, const BlockText& block, std::string_view language) {
  Measured out;
  std::size_t begin = 0, item = 0;
  for (const LineBreak& brk : line_breaks(block.text, language)) {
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
std::vector<GlyphRun> shape_line(FontSet::State& state, const BlockText& block, std::size_t begin,
                                 std::size_t end, std::string_view language) {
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

double ascent_ratio(const FontSet::State& state, const BlockText& block) {
  const FontMetrics& m = state.fonts[block.items.front().font]->shaper->metrics();
  return std::clamp(static_cast<double>(m.ascent) / m.units_per_em, 0.7, 0.95);
}

std::string draw_lines(FontSet::State& state, const BlockText& text, const Measured& measured,
                       const Fit& fit, const SetBlock& block) {
  std::string out = "q " + (block.fill.empty() ? std::string("0 g") : block.fill) +
                    "\nBT 0 Tc 0 Tw 100 Tz 0 Tr 0 Ts\n";
  Align align = effective_align(block.align, text.rtl);
  double baseline = block.box.y1 - ascent_ratio(state, text) * fit.size;
  for (const LineSpan& span : fit.lines) {
    std::size_t begin = measured.starts[span.first];
    std::size_t end = trim_end_of(text.text, begin, measured.starts[span.last]);
    if (end > begin) {
      std::vector<GlyphRun> runs = shape_line(state, text, begin, end, block.language);
      LinePlace place = place_line(runs, block, align, fit.size, span.forced_end);
      double x = place.x;
      for (auto& run : runs) {
        draw_run(out, run, fit.size, x, baseline, place.extra);
        x += run_width(run, fit.size, place.extra);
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
  Fit fit = fit_lines(measured.pieces, block.box.width(), block.box.height(), block.size,
                      block.line_height);
  return SetOutcome{draw_lines(state, *text, measured, fit, block), fit.shrunk, fit.overflows};
}

}  // namespace quorvel::pdf

#include "translation/doc/pdf/text_items.h"

#include <optional>

#include "platform/text.h"
#include "platform/text_layout.h"

namespace quorvel::pdf {
namespace {

// Kana and ideographs share one font, whichever the language.
Script script_group(Script s) {
  return s == Script::hiragana || s == Script::katakana ? Script::han : s;
}

// Symbols and the private-use area (what a symbol font keeps there) follow the text around
// them: no script's font is required for them.
bool is_neutral(Script s) {
  return s == Script::common || s == Script::inherited || s == Script::unknown;
}

// Office exports keep the bullets of the Symbol and Wingdings fonts in the private-use area, at
// U+F000 plus their code in the font. Set in another font, they take the character they
// stand for.
char32_t symbol_meaning(char32_t c) {
  switch (c) {
    case 0xF0B7:
      return U'\u2022';  // Symbol: bullet
    case 0xF0A7:
      return U'\u25AA';  // Wingdings: small square
    case 0xF06E:
      return U'\u25A0';  // Wingdings: black square
    case 0xF071:
      return U'\u2751';  // Wingdings: shadowed square
    case 0xF076:
      return U'\u2756';  // Wingdings: diamond of diamonds
    case 0xF0D8:
      return U'\u27A2';  // Wingdings: arrowhead
    case 0xF0FC:
      return U'\u2713';  // Wingdings: check mark
    default:
      return c;
  }
}

std::string with_symbol_meanings(std::string_view text) {
  std::string out;
  for_each_char(text, [&](char32_t c) { append_utf8(out, symbol_meaning(c)); });
  return out;
}

struct Segment {
  std::size_t begin, end;
  std::size_t run;
  Script script;
  std::u32string chars;
};

// Cuts at run boundaries and script changes; neutral characters (spaces, digits,
// punctuation) go with the script before them, or the first one after them.
std::vector<Segment> segments_of(const SetBlock& block, std::string& text) {
  std::vector<Segment> out;
  for (std::size_t r = 0; r < block.runs.size(); ++r) {
    std::size_t pos = text.size();
    text += with_symbol_meanings(replace_invalid_utf8(block.runs[r].text));
    while (pos < text.size()) {
      std::size_t at = pos;
      char32_t c = next_char(text, pos).value_or(U'\uFFFD');
      if (c < 0x20 && c != '\n') text[at] = ' ';  // tabs and controls have no glyph
      if (c < 0x20 && c != '\n') c = ' ';
      Script s = script_group(script_of(c));
      bool joins = !out.empty() && out.back().run == r &&
                   (is_neutral(s) || s == out.back().script || is_neutral(out.back().script));
      if (!joins) out.push_back({at, at, r, s, {}});
      Segment& seg = out.back();
      if (is_neutral(seg.script)) seg.script = s;
      seg.end = pos;
      seg.chars += c;
    }
  }
  return out;
}

// The source font's family as fontconfig knows it: "Arial-BoldMT" is Arial, and
// "TimesNewRomanPSMT" Times New Roman (families match regardless of blanks).
std::string family_of(const FontInfo& font) {
  std::string name = font.name.substr(0, font.name.find_first_of("-,"));
  for (std::string_view suffix : {"PSMT", "MT", "PS"}) {
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      name.resize(name.size() - suffix.size());
      break;
    }
  }
  return name;
}

FontTraits traits_of(const FontStyle& s, const FontInfo& source) {
  return {family_of(source), s.bold, s.italic, s.monospace, s.serif};
}

}  // namespace

Result<ItemizedText> itemize(const SetBlock& block, FontSet::State& fonts) {
  ItemizedText out;
  std::vector<Segment> segments = segments_of(block, out.text);
  // Runs of neutral characters alone (a number in bold) take the script before them, or after.
  std::optional<Script> previous;
  for (Segment& seg : segments) {
    if (is_neutral(seg.script) && previous) seg.script = *previous;
    if (!is_neutral(seg.script)) previous = seg.script;
  }
  Script last = Script::latin;
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (is_neutral(it->script)) it->script = last;
    last = it->script;
  }
  out.rtl = is_rtl_paragraph(out.text);
  for (const Segment& seg : segments) {
    auto font =
        font_for(fonts, block.language, traits_of(block.runs[seg.run].style, block.source_font),
                 seg.script, seg.chars);
    if (!font) return std::unexpected(font.error());
    bool rtl = seg.script == Script::hebrew || seg.script == Script::arabic;
    if (!out.items.empty() && out.items.back().font == *font && out.items.back().rtl == rtl) {
      out.items.back().end = seg.end;
    } else {
      out.items.push_back({seg.begin, seg.end, *font, rtl});
    }
  }
  return out;
}

}  // namespace quorvel::pdf

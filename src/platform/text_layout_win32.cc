// Windows builds carry no ICU (its data alone would outweigh the program), so lines break by
// simpler rules: after white space, and between ideographs and kana, which CJK text allows
// almost everywhere. Thai, written without spaces between words, breaks only at its spaces:
// finding its words needs a dictionary. Bidi is reduced to its core: strong Hebrew and Arabic
// characters run right to left, neutrals take the direction around them, numbers stay left
// to right.

#include <algorithm>

#include "platform/text.h"
#include "platform/text_layout.h"
#include "platform/unicode.h"

namespace quorvel {
namespace {

bool is_cjk(char32_t c) {
  Script s = script_of(c);
  return s == Script::han || s == Script::hiragana || s == Script::katakana;
}

// Characters a CJK line may not start with (closing punctuation, small kana, marks).
bool no_break_before(char32_t c) {
  static constexpr std::u32string_view CLOSING =
      U"、。，．・：；？！ー）」』】〕〉》ぁぃぅぇぉっゃゅょァィゥェォッャュョ,.;:!?)]}";
  return CLOSING.find(c) != std::u32string_view::npos;
}

enum class Strength { ltr, rtl, neutral };

Strength strength_of(char32_t c) {
  Script s = script_of(c);
  if (s == Script::hebrew || s == Script::arabic) {
    bool arabic_digit = (c >= 0x660 && c <= 0x669) || (c >= 0x6F0 && c <= 0x6F9);
    return arabic_digit ? Strength::ltr : Strength::rtl;
  }
  if (c >= '0' && c <= '9') return Strength::ltr;
  if (s == Script::common || s == Script::inherited) return Strength::neutral;
  return Strength::ltr;
}

}  // namespace

std::vector<LineBreak> line_breaks(std::string_view text, std::string_view /*language*/) {
  std::vector<LineBreak> out;
  std::size_t pos = 0;
  char32_t prev = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    auto c = next_char(text, pos);
    if (!c) {
      ++pos;
      continue;
    }
    if (at > 0) {
      bool after_space = is_white_space(prev) && !is_white_space(*c);
      bool between_cjk = (is_cjk(prev) || is_cjk(*c)) && !is_white_space(*c) &&
                         !is_white_space(prev) && !no_break_before(*c);
      if (after_space || between_cjk) out.push_back({at, prev == '\n'});
    }
    prev = *c;
  }
  out.push_back({text.size(), false});
  return out;
}

bool is_rtl_paragraph(std::string_view text) {
  Strength found = Strength::neutral;
  for_each_char(text, [&](char32_t c) {
    if (found == Strength::neutral && !(c >= '0' && c <= '9')) found = strength_of(c);
  });
  return found == Strength::rtl;
}

std::vector<BidiRun> visual_runs(std::string_view line, bool rtl_paragraph) {
  // Each character's direction in logical order; neutrals between two runs of the same
  // direction take it, others the paragraph's.
  struct Piece {
    std::size_t begin, end;
    Strength strength;
  };
  std::vector<Piece> pieces;
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t at = pos;
    auto c = next_char(line, pos);
    if (!c) ++pos;
    Strength s = c ? strength_of(*c) : Strength::neutral;
    if (!pieces.empty() && pieces.back().strength == s) {
      pieces.back().end = pos;
    } else {
      pieces.push_back({at, pos, s});
    }
  }
  Strength paragraph = rtl_paragraph ? Strength::rtl : Strength::ltr;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].strength != Strength::neutral) continue;
    Strength before = i > 0 ? pieces[i - 1].strength : paragraph;
    Strength after = i + 1 < pieces.size() ? pieces[i + 1].strength : paragraph;
    pieces[i].strength = before == after ? before : paragraph;
  }
  std::vector<BidiRun> runs;
  for (const auto& p : pieces) {
    bool rtl = p.strength == Strength::rtl;
    if (!runs.empty() && runs.back().rtl == rtl) {
      runs.back().end = p.end;
    } else {
      runs.push_back({p.begin, p.end, rtl});
    }
  }
  // Left-to-right runs inside a right-to-left paragraph keep their order among themselves
  // only within one run; the line as a whole is mirrored.
  if (rtl_paragraph) std::reverse(runs.begin(), runs.end());
  return runs;
}

}  // namespace quorvel

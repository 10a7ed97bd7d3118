#include "translation/doc/pdf/block_text.h"

#include <map>
#include <optional>

#include "platform/text.h"
#include "platform/unicode.h"
#include "translation/inline_tags.h"

namespace quorvel::pdf {
namespace {

bool same_style(const FontStyle& a, const FontStyle& b) {
  return a.bold == b.bold && a.italic == b.italic;
}

std::optional<char32_t> last_char(std::string_view text) {
  std::optional<char32_t> last;
  for_each_char(text, [&](char32_t c) { last = c; });
  return last;
}

std::optional<char32_t> first_char(std::string_view text) {
  std::size_t pos = 0;
  return next_char(text, pos);
}

// Scripts written without spaces between words: their lines join with nothing between.
bool unspaced(char32_t c) {
  switch (script_of(c)) {
    case Script::han:
    case Script::hiragana:
    case Script::katakana:
    case Script::thai:
      return true;
    default:
      return c >= 0x3000 && c <= 0x303F;  // CJK punctuation
  }
}

void append(std::vector<Run>& runs, std::string_view text, const FontStyle& style) {
  if (text.empty()) return;
  if (!runs.empty() && same_style(runs.back().style, style)) {
    runs.back().text += text;
  } else {
    runs.push_back({std::string(text), style});
  }
}

// The bytes of a hyphen that ends `text` right after a letter, or 0.
std::size_t end_hyphen(std::string_view text) {
  const std::size_t length = text.ends_with("-") ? 1 : text.ends_with("\u00AD") ? 2 : 0;
  if (length == 0) return 0;
  auto before = last_char(text.substr(0, text.size() - length));
  return before && is_alphabetic(*before) ? length : 0;
}

// What goes between the text so far and the next line's first glyph: a word hyphenated
// at the line's end loses its hyphen, scripts without spaces get nothing, others a space.
void join_line(std::vector<Run>& runs, std::string_view next, const FontStyle& style) {
  if (runs.empty()) return;
  std::string& text = runs.back().text;
  auto before = last_char(text);
  auto after = first_char(next);
  if (!before || !after) return;
  const std::size_t hyphen = end_hyphen(text);
  if (hyphen != 0 && is_alphabetic(*after) && to_lower(*after) == *after) {
    text.resize(text.size() - hyphen);
    return;
  }
  if (unspaced(*before) && unspaced(*after)) return;
  append(runs, " ", style);
}

std::vector<Run> read_runs(const PageText& page, const TextBlock& block) {
  std::vector<Run> runs;
  for (const Line& line : block.lines) {
    for (std::size_t k = 0; k < line.glyphs.size(); ++k) {
      const Glyph& glyph = page.glyphs[line.glyphs[k]];
      const FontStyle& style = page.fonts.at(glyph.font).style;
      if (k == 0) {
        join_line(runs, glyph.text, style);
      } else if (line.space_before[k]) {
        append(runs, " ", style);
      }
      append(runs, glyph.text, style);
    }
  }
  return runs;
}

// The style most of the text has (spaces count for nothing).
FontStyle main_style(const std::vector<Run>& runs) {
  std::map<std::pair<bool, bool>, std::size_t> counts;
  const FontStyle* best = nullptr;
  std::size_t most = 0;
  for (const Run& run : runs) {
    std::size_t& count = counts[{run.style.bold, run.style.italic}];
    count += std::string_view(trim(run.text)).size();
    if (count > most || best == nullptr) {
      most = count;
      best = &run.style;
    }
  }
  return best ? *best : FontStyle{};
}

}  // namespace

bool has_words(const std::string& text) {
  bool letters = false;
  for_each_char(text, [&](char32_t c) { letters = letters || is_alphabetic(c); });
  return letters;
}

BlockText block_text(const PageText& page, const TextBlock& block) {
  return tagged_text(read_runs(page, block));
}

BlockText tagged_text(std::vector<Run> runs) {
  BlockText out;
  out.runs = std::move(runs);
  out.base = main_style(out.runs);
  std::string plain;
  for (const Run& run : out.runs) plain += run.text;
  // Text that already reads as tags travels untagged, so that it is never taken for one.
  if (has_inline_tags(plain)) {
    out.text = plain;
    return out;
  }
  for (const Run& run : out.runs) {
    // Spaces at a run's edges stay outside its tags.
    std::string_view inner = trim(run.text);
    if (same_style(run.style, out.base) || inner.empty()) {
      out.text += run.text;
      continue;
    }
    const std::size_t lead = static_cast<std::size_t>(inner.data() - run.text.data());
    out.tag_styles.push_back(run.style);
    const std::size_t id = out.tag_styles.size();
    out.text += run.text.substr(0, lead);
    out.text += open_tag(id) + std::string(inner) + close_tag(id);
    out.text += run.text.substr(lead + inner.size());
  }
  if (!out.tag_styles.empty()) out.tags = TagPolicy::strip;
  return out;
}

bool continues_paragraph(const std::vector<Run>& before, const std::vector<Run>& next) {
  if (before.empty() || next.empty()) return false;
  auto last = last_char(trim_end(before.back().text));
  auto first = first_char(trim_start(next.front().text));
  if (!last || !first) return false;
  static constexpr std::u32string_view ENDS = U".!?:;\u2026\u3002\uFF01\uFF1F\"\u201D";
  if (ENDS.find(*last) != std::u32string_view::npos) return false;
  return is_alphabetic(*first) && to_lower(*first) == *first;
}

void join_runs(std::vector<Run>& runs, const std::vector<Run>& next) {
  if (next.empty()) return;
  join_line(runs, next.front().text, next.front().style);
  for (const Run& run : next) append(runs, run.text, run.style);
}

std::size_t run_length(const std::vector<Run>& runs) {
  std::size_t length = 0;
  for (const Run& run : runs) length += count_chars(run.text);
  return length;
}

std::vector<Run> translation_runs(const std::string& translation, const FontStyle& base,
                                  const std::vector<FontStyle>& tag_styles) {
  std::vector<Run> runs;
  std::vector<FontStyle> open{base};
  for (const InlinePiece& piece : parse_inline_tags(translation)) {
    const bool known = piece.id >= 1 && piece.id <= tag_styles.size();
    switch (piece.kind) {
      case InlineKind::text:
        append(runs, piece.text, open.back());
        break;
      case InlineKind::open:
        open.push_back(known ? tag_styles[piece.id - 1] : open.back());
        break;
      case InlineKind::close:
        if (open.size() > 1) open.pop_back();
        break;
      case InlineKind::placeholder:
        break;
    }
  }
  return runs;
}

namespace {

// Where the cut nearest after `target` characters falls: just after a space when one comes
// within a few words, else at `target` itself (scripts without spaces).
std::size_t cut_point(const std::u32string& text, std::size_t target) {
  for (std::size_t i = target; i < text.size() && i < target + 40; ++i) {
    if (text[i] == U' ') return i + 1;
  }
  return std::min(target, text.size());
}

}  // namespace

std::vector<std::vector<Run>> split_runs(const std::vector<Run>& runs,
                                         const std::vector<std::size_t>& weights) {
  // One style per character, so that the cut can fall anywhere.
  std::u32string text;
  std::vector<const FontStyle*> styles;
  for (const Run& run : runs) {
    for_each_char(run.text, [&](char32_t c) {
      text.push_back(c);
      styles.push_back(&run.style);
    });
  }
  std::size_t total = 0;
  for (std::size_t weight : weights) total += weight;
  std::vector<std::vector<Run>> parts(weights.size());
  std::size_t start = 0, seen = 0;
  for (std::size_t p = 0; p < weights.size(); ++p) {
    seen += weights[p];
    std::size_t end = p + 1 == weights.size() || total == 0
                          ? text.size()
                          : std::max(start, cut_point(text, text.size() * seen / total));
    for (std::size_t i = start; i < end; ++i) {
      std::string bytes;
      append_utf8(bytes, text[i]);
      append(parts[p], bytes, *styles[i]);
    }
    start = end;
  }
  return parts;
}

}  // namespace quorvel::pdf

#include "translation/doc/pdf/blocks.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/text.h"
#include "platform/unicode.h"

namespace quorvel::pdf {
namespace {

// Lines further apart than this many sizes are separate blocks.
constexpr double MAX_LEADING = 1.5;
// How far a baseline distance may differ from the block's own, in sizes.
constexpr double LEADING_SLACK = 0.25;

bool near(double a, double b, double tolerance) {
  return std::abs(a - b) <= tolerance;
}

// A line that opens a list item: a bullet, a dash, or a number or letter with "." or ")".
bool opens_item(const PageText& page, const Line& line) {
  std::string_view first = page.glyphs[line.glyphs.front()].text;
  static constexpr std::string_view BULLETS[] = {"\u2022", "\u25E6", "\u25AA", "\u2013", "\u2014",
                                                 "-",      "*",      "\u25CF", "\u2023"};
  for (auto bullet : BULLETS) {
    if (first == bullet) return true;
  }
  std::string lead;
  for (std::size_t k = 0; k < line.glyphs.size() && k < 4; ++k) {
    if (k > 0 && line.space_before[k]) break;
    lead += page.glyphs[line.glyphs[k]].text;
  }
  if (lead.size() < 2 || (lead.back() != '.' && lead.back() != ')')) return false;
  return std::all_of(lead.begin(), lead.end() - 1,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

bool upright_line(const PageText& page, const Line& line) {
  return std::all_of(line.glyphs.begin(), line.glyphs.end(),
                     [&](std::size_t g) { return page.glyphs[g].upright; });
}

// Whether the last line ends in a hyphen after a letter and `line` starts with a small
// letter: a word cut in two, whatever the indentation says.
bool cuts_word(const PageText& page, const Line& last, const Line& line) {
  if (last.glyphs.size() < 2) return false;
  std::string_view hyphen = page.glyphs[last.glyphs.back()].text;
  std::string_view before = page.glyphs[last.glyphs[last.glyphs.size() - 2]].text;
  std::string_view after = page.glyphs[line.glyphs.front()].text;
  auto letter = [](std::string_view text, bool small) {
    std::size_t pos = 0;
    auto c = next_char(text, pos);
    return c && is_alphabetic(*c) && (!small || to_lower(*c) == *c);
  };
  return (hyphen == "-" || hyphen == "\u00AD") && letter(before, false) && letter(after, true);
}

// Whether `line` lines up under the block: the same left edge (the first line of a
// paragraph may be indented), the same centre, or the same right edge.
bool lines_up(const PageText& page, const TextBlock& block, const Line& line) {
  const double size = block.size;
  const Line& first = block.lines.front();
  if (near(line.box.x0, block.box.x0, size) || cuts_word(page, block.lines.back(), line)) {
    return true;
  }
  if (block.lines.size() == 1 && line.box.x0 < first.box.x0 &&
      first.box.x0 - line.box.x0 <= 4 * size) {
    return true;  // under an indented first line
  }
  if (near((line.box.x0 + line.box.x1) / 2, (first.box.x0 + first.box.x1) / 2, size)) return true;
  return near(line.box.x1, block.box.x1, size);
}

// Whether the block's last line ended its paragraph: a left-aligned line followed by a
// much longer one was cut short on purpose.
bool ended_short(const TextBlock& block, const Line& line) {
  const Line& last = block.lines.back();
  const double size = block.size;
  const bool centred = near((line.box.x0 + line.box.x1) / 2, (last.box.x0 + last.box.x1) / 2, size);
  return !centred && last.box.x1 < line.box.x1 - 3 * size;
}

// Whether `line` goes on the block that ends with its last line.
bool joins(const PageText& page, const TextBlock& block, const Line& line) {
  const Line& last = block.lines.back();
  const double size = block.size;
  if (!near(line.size, size, 0.15 * size)) return false;
  if (upright_line(page, line) != block.upright) return false;
  const double leading = last.baseline - line.baseline;
  if (leading < 0.8 * size || leading > MAX_LEADING * size) return false;
  if (block.lines.size() >= 2 && !near(leading, block.line_height, LEADING_SLACK * size)) {
    return false;
  }
  if (!lines_up(page, block, line) || ended_short(block, line)) return false;
  if (opens_item(page, line)) return false;
  // A new paragraph of running text starts indented under a full line.
  const bool indented = line.box.x0 > block.box.x0 + size;
  const bool full_before = near(last.box.x1, block.box.x1, size);
  return !(indented && full_before && block.lines.size() >= 2);
}

// One line centred on the page reads as centred (a title); any other single line as left.
Align single_line_alignment(const PageText& page, const TextBlock& block) {
  const double page_centre = (page.box.x0 + page.box.x1) / 2;
  const double centre = (block.box.x0 + block.box.x1) / 2;
  const bool centred = near(centre, page_centre, 0.02 * page.box.width()) &&
                       block.box.x0 > page.box.x0 + 0.15 * page.box.width();
  return centred ? Align::centre : Align::left;
}

Align alignment(const PageText& page, const TextBlock& block) {
  if (block.lines.size() < 2) return single_line_alignment(page, block);
  const double slack = 0.5 * block.size;
  bool lefts = true, rights = true, centres = true;
  const Line& first = block.lines.front();
  const double centre = (first.box.x0 + first.box.x1) / 2;
  for (std::size_t i = 0; i < block.lines.size(); ++i) {
    const Line& line = block.lines[i];
    lefts = lefts && near(line.box.x0, block.box.x0, slack);
    if (i + 1 < block.lines.size()) rights = rights && near(line.box.x1, block.box.x1, slack);
    centres = centres && near((line.box.x0 + line.box.x1) / 2, centre, slack);
  }
  if (lefts && rights && block.lines.size() > 2) return Align::justify;
  if (lefts) return Align::left;
  if (centres) return Align::centre;
  if (rights && near(block.lines.back().box.x1, block.box.x1, slack)) return Align::right;
  return Align::left;
}

void add_line(TextBlock& block, Line line) {
  if (block.lines.size() == 1) block.line_height = block.lines.back().baseline - line.baseline;
  block.box = {std::min(block.box.x0, line.box.x0), std::min(block.box.y0, line.box.y0),
               std::max(block.box.x1, line.box.x1), std::max(block.box.y1, line.box.y1)};
  block.lines.push_back(std::move(line));
}

}  // namespace

std::vector<TextBlock> find_blocks(const PageText& page, std::vector<Line> lines) {
  std::vector<TextBlock> blocks;
  for (Line& line : lines) {
    if (!blocks.empty() && joins(page, blocks.back(), line)) {
      add_line(blocks.back(), std::move(line));
      continue;
    }
    TextBlock block;
    block.box = line.box;
    block.size = line.size;
    block.upright = upright_line(page, line);
    block.lines.push_back(std::move(line));
    blocks.push_back(std::move(block));
  }
  for (TextBlock& block : blocks) block.align = alignment(page, block);
  return blocks;
}

}  // namespace quorvel::pdf

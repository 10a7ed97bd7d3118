#pragma once
// Greedy line breaking by measured width, and the size a block is set at: its source size,
// or smaller in steps until its lines fit the box, down to MIN_SHRINK of it (or, as the last
// resort of a text that fits no other way, below it).

#include <cstddef>
#include <vector>

namespace quorvel::pdf {

/// The smallest size a block is shrunk to, as a fraction of its source size.
constexpr double MIN_SHRINK = 0.6;
/// Below the floor, a text that fits no other way (its lines broken at any character) is
/// shrunk down to this: a glyph drawn outside its box would cover other content.
constexpr double LAST_RESORT_SHRINK = 0.05;

/// The box to fill, in points, and the vertical extent of the fonts that set the text.
struct FitBox {
  double width = 0, height = 0;
  double size = 0;         // the source's size
  double line_height = 0;  // baseline to baseline at `size` (0: 1.2 × size)
  double ascent = 0.8;     // the first line's top above its baseline, in ems
  double descent = 0.2;    // the last line's bottom below its baseline, in ems
};

/// The text between two break opportunities, measured at size 1 (in ems).
struct Piece {
  double width = 0;           // including its trailing white space
  double trailing = 0;        // the trailing white space, dropped at the end of a line
  bool forced_after = false;  // a line must end after it
};

struct LineSpan {
  std::size_t first = 0, last = 0;  // pieces [first, last)
  double width = 0;                 // ems, without the trailing white space
  bool forced_end = false;          // ends at a line feed or the end of the text
};

struct Fit {
  double size = 0;
  double line_height = 0;
  std::vector<LineSpan> lines;
  bool shrunk = false;
  bool overflows = false;
};

/// Fills lines up to `max_width` ems, greedily; a piece wider than that gets a line alone.
std::vector<LineSpan> break_lines(const std::vector<Piece>& pieces, double max_width);

/// Sets the pieces in `box`, shrinking size and line height alike in 5% steps while they do
/// not fit, down to `floor` of the source's size; `overflows` when they do not fit even there.
/// A single line fits any height: the box held one line of the source's size.
Fit fit_lines(const std::vector<Piece>& pieces, const FitBox& box, double floor = MIN_SHRINK);

}  // namespace quorvel::pdf

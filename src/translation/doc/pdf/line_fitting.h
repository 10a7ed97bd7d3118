#pragma once
// Greedy line breaking by measured width, and the size a block is set at: its source size,
// or smaller in steps until its lines fit the box, down to MIN_SHRINK of it.

#include <cstddef>
#include <vector>

namespace quorvel::pdf {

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

/// Sets the pieces in a box of `width` × `height` points at `size`, whose lines are
/// `line_height` apart (0: 1.2 × size), shrinking both alike in 5% steps while they do not fit.
Fit fit_lines(const std::vector<Piece>& pieces, double width, double height, double size,
              double line_height);

}  // namespace quorvel::pdf

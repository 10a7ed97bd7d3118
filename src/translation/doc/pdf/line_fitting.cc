#include "translation/doc/pdf/line_fitting.h"

#include <algorithm>

namespace quorvel::pdf {
namespace {

// Room for rounding: a line exactly as wide as its box fits.
constexpr double TOLERANCE = 0.01;

bool fits(const std::vector<LineSpan>& lines, const FitBox& box, double size, double line_height) {
  for (const auto& line : lines) {
    if (line.width * size > box.width + TOLERANCE) return false;
  }
  // One line always fits the height: the box held a line of this size.
  if (lines.size() <= 1) return true;
  double needed =
      static_cast<double>(lines.size() - 1) * line_height + (box.ascent + box.descent) * size;
  return needed <= box.height + TOLERANCE;
}

}  // namespace

std::vector<LineSpan> break_lines(const std::vector<Piece>& pieces, double max_width) {
  std::vector<LineSpan> lines;
  LineSpan line;
  double pending = 0;  // width of the line including the last piece's trailing space
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    if (line.last > line.first && pending + p.width - p.trailing > max_width) {
      lines.push_back(line);
      line = LineSpan{i, i, 0, false};
      pending = 0;
    }
    line.last = i + 1;
    line.width = pending + p.width - p.trailing;
    pending += p.width;
    if (p.forced_after) {
      line.forced_end = true;
      lines.push_back(line);
      line = LineSpan{i + 1, i + 1, 0, false};
      pending = 0;
    }
  }
  if (line.last > line.first) {
    line.forced_end = true;
    lines.push_back(line);
  }
  return lines;
}

Fit fit_lines(const std::vector<Piece>& pieces, const FitBox& box, double floor) {
  const double line_height = box.line_height > 0 ? box.line_height : 1.2 * box.size;
  Fit fit;
  constexpr int STEPS = 100;
  for (int step = 0; step < STEPS; ++step) {
    double scale = std::max(floor, 1.0 - 0.05 * step);
    fit.size = box.size * scale;
    fit.line_height = line_height * scale;
    fit.shrunk = step > 0;
    fit.lines = break_lines(pieces, fit.size > 0 ? box.width / fit.size : 0);
    if (fits(fit.lines, box, fit.size, fit.line_height)) return fit;
    if (scale <= floor) break;
  }
  fit.overflows = true;
  return fit;
}

}  // namespace quorvel::pdf

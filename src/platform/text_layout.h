#pragma once
// Where a line of text may break and in which order its pieces are drawn (the Unicode line
// breaking and bidirectional algorithms). Linux asks ICU; Windows applies simpler rules.
// Offsets are byte offsets into UTF-8 text. Any thread.

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorvel {

struct LineBreak {
  std::size_t pos = 0;  // a line may start here
  bool forced = false;  // after a line feed: a line must start here
};

/// The places after the start of `text` where a new line may begin, in order; the last one is
/// text.size(). `language` (a BCP 47 tag) selects language rules, such as Thai words.
std::vector<LineBreak> line_breaks(std::string_view text, std::string_view language);

/// Whether the first strong character of `text` is right to left.
bool is_rtl_paragraph(std::string_view text);

struct BidiRun {
  std::size_t begin = 0, end = 0;  // bytes of the line
  bool rtl = false;
};

/// The runs of one line in the order they are drawn from left to right; each run's own
/// characters are in logical order (a right-to-left run is drawn reversed).
std::vector<BidiRun> visual_runs(std::string_view line, bool rtl_paragraph);

}  // namespace quorvel

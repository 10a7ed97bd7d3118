#pragma once
// The parts of the graphics state the text reader tracks, saved and restored by q and Q.

#include <cstddef>
#include <limits>
#include <string>

#include "translation/doc/pdf/matrix.h"

namespace quorvel::pdf {

constexpr std::size_t NO_FONT = std::numeric_limits<std::size_t>::max();

struct TextState {
  double char_spacing = 0;     // Tc
  double word_spacing = 0;     // Tw
  double scale = 1;            // Tz / 100
  double leading = 0;          // TL
  double rise = 0;             // Ts
  int render = 0;              // Tr
  std::size_t font = NO_FONT;  // index into the page's decoded fonts
  double size = 0;             // Tf
};

struct GraphicsState {
  Matrix ctm;
  TextState text;
  std::string fill;        // as Glyph::fill
  std::string fill_space;  // the last "/Name cs", which sc and scn colours follow
};

}  // namespace quorvel::pdf

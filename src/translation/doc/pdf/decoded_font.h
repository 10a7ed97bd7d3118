#pragma once
// A font dictionary as decoding leaves it: plain data the text walk reads and the simple-font
// reader fills.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "translation/doc/pdf/cmap.h"
#include "translation/doc/pdf/model.h"

namespace quorvel::pdf {

struct WidthRange {
  std::uint32_t first = 0, last = 0;
  double width = 0;
};

struct DecodedFont {
  FontInfo info;
  bool composite = false;  // Type0: codes of one to four bytes, widths by CID
  bool vertical = false;   // written top to bottom (a -V CMap)
  // Text space units per unit of font size (glyph space / 1000, or by a Type3 FontMatrix).
  double ascent = 0.8, descent = -0.2;

  // Simple fonts: one byte per code.
  std::array<std::string, 256> texts;
  std::array<double, 256> widths{};

  // Composite fonts.
  std::vector<CodeSpaceRange> codespace;  // how strings split into codes
  CMap encoding;                          // code to CID; identity when it maps nothing
  bool unicode_codes = false;             // a UCS-2 CMap: each code is its character
  bool has_to_unicode = false;
  CMap to_unicode;
  std::vector<WidthRange> cid_widths;  // sorted, from /W
  double default_width = 1;            // /DW
};

}  // namespace quorvel::pdf

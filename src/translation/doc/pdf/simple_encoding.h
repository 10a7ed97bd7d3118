#pragma once
// The one-byte side of font decoding: a simple font's (Type1, TrueType, Type3, MMType1)
// widths and extent, and the text of each of its 256 codes. Part of decode_font.

#include <cstddef>
#include <qpdf/QPDFObjectHandle.hh>

#include "translation/doc/pdf/decoded_font.h"
#include "translation/doc/pdf/stream_data.h"

namespace quorvel::pdf {

/// Fills font.widths, ascent and descent from /Widths, /FirstChar, the descriptor and, for a
/// Type3 font, its /FontMatrix and /FontBBox.
void read_simple_font(DecodedFont& font, QPDFObjectHandle dict, QPDFObjectHandle descriptor,
                      bool type3);

/// Fills font.texts: the ToUnicode CMap first (font.to_unicode, already read), else the
/// glyph names of /Differences, else the base or built-in encoding.
void fill_simple_texts(DecodedFont& font, QPDFObjectHandle dict, DecodeBudget& budget);

}  // namespace quorvel::pdf
